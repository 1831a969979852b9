#!/usr/bin/python3
"""Draws every picture of Zentavo into app/art/.

Run with Debian's python3 and python3-pil (fonts-dejavu-core for the text):
    /usr/bin/python3 scripts/make-artwork.py [--sheet /tmp/zentavo-art.png]

The outputs are committed; the build only embeds them. Shapes are drawn at four
times the final size and reduced with Lanczos, which anti-aliases them. Small
text is rendered at its final size instead, so that FreeType's hinting keeps
the strokes on whole pixels; reduced text of 9 to 12 pixels reads blurred.

Every picture is drawn three times: at its size for 96 DPI (name.png), and again
at one and a half and twice that size (name_150.png, name_200.png) from the same
shapes, for screens at 150 % and 200 %: a picture enlarged by the program would
read blurred there. The icons hold the sizes the shell asks for up to 200 %.
--sheet also writes a contact sheet of everything, enlarged four times.
"""

import argparse
import io
import math
import struct
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

SUPERSAMPLING = 4
K = 1  # the scale being drawn: 1, 1.5 or 2 (96, 144 or 192 DPI)
S = SUPERSAMPLING * K  # canvas pixels per design pixel
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
ART = Path(__file__).resolve().parent.parent / "app" / "art"

# Palette
BLUE_LIGHT = (74, 144, 236)
BLUE = (30, 96, 196)
BLUE_DARK = (16, 52, 124)
NAVY = (12, 36, 88)
WHITE = (255, 255, 255)
SILVER = (200, 208, 218)
STEEL = (96, 110, 130)
STEEL_DARK = (52, 62, 78)
GREEN = (38, 160, 72)
GREEN_DARK = (20, 104, 44)
YELLOW = (255, 204, 40)
ORANGE = (240, 132, 24)
ORANGE_DARK = (170, 84, 10)
RED = (214, 48, 48)
RED_DARK = (140, 24, 24)
TEAL = (16, 140, 140)
TEAL_DARK = (8, 92, 94)
PURPLE = (112, 72, 188)
PURPLE_DARK = (70, 40, 128)
AMBER = (226, 116, 20)
AMBER_DARK = (150, 70, 8)
BROWN = (150, 96, 48)
BROWN_DARK = (96, 58, 26)


def rgba(color, alpha=255):
    return tuple(color[:3]) + (alpha,)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Canvas:
    """An RGBA picture drawn at S times its size; coordinates are design pixels
    (those of 96 DPI), whatever the scale being drawn."""

    def __init__(self, w, h, background=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.im = Image.new("RGBA", (w * S, h * S), background)

    # -- coordinates ---------------------------------------------------------
    @staticmethod
    def pts(points):
        return [(x * S, y * S) for x, y in points]

    @staticmethod
    def box(x0, y0, x1, y1):
        # [x0, x1) in final pixels -> inclusive box at S times.
        return (round(x0 * S), round(y0 * S), round(x1 * S) - 1, round(y1 * S) - 1)

    # -- filling through a mask (so gradients and plain colours are alike) ---
    def _mask(self):
        return Image.new("L", self.im.size, 0)

    def fill_mask(self, mask, fill):
        """fill: a colour, or ('v'|'h'|'d', colour_from, colour_to)."""
        if isinstance(fill[0], str):
            layer = gradient(self.im.size, *fill)
        else:
            layer = Image.new("RGBA", self.im.size, rgba(fill, fill[3] if len(fill) > 3 else 255))
        alpha = layer.getchannel("A")
        alpha = Image.composite(alpha, Image.new("L", self.im.size, 0), mask)
        layer.putalpha(alpha)
        self.im.alpha_composite(layer)

    def shape(self, fill, draw):
        mask = self._mask()
        draw(ImageDraw.Draw(mask))
        self.fill_mask(mask, fill)
        return mask

    # -- primitives ------------------------------------------------------------
    def polygon(self, points, fill):
        return self.shape(fill, lambda d: d.polygon(self.pts(points), fill=255))

    def rect(self, x0, y0, x1, y1, fill, radius=0):
        b = self.box(x0, y0, x1, y1)
        if radius:
            return self.shape(fill, lambda d: d.rounded_rectangle(b, radius=round(radius * S), fill=255))
        return self.shape(fill, lambda d: d.rectangle(b, fill=255))

    def ellipse(self, x0, y0, x1, y1, fill):
        b = self.box(x0, y0, x1, y1)
        return self.shape(fill, lambda d: d.ellipse(b, fill=255))

    def circle(self, cx, cy, r, fill):
        return self.ellipse(cx - r, cy - r, cx + r, cy + r, fill)

    def line(self, points, width, fill, caps=True):
        def draw(d):
            p = self.pts(points)
            w = round(width * S)
            d.line(p, fill=255, width=w, joint="curve")
            if caps:
                for x, y in (p[0], p[-1]):
                    r = w / 2
                    d.ellipse((x - r, y - r, x + r, y + r), fill=255)
        return self.shape(fill, draw)

    def arc(self, cx, cy, r, start, end, width, fill):
        """Arc of a circle, angles in degrees clockwise from 3 o'clock, round caps."""
        steps = max(8, int(abs(end - start) / 4))
        points = [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
                   cy + r * math.sin(math.radians(start + (end - start) * i / steps)))
                  for i in range(steps + 1)]
        return self.line(points, width, fill)

    def outlined(self, outline, width, fill, draw):
        """A shape with an outline: the outline is the shape grown by width."""
        mask = self._mask()
        draw(ImageDraw.Draw(mask))
        grow = round(width * S)
        x0, y0, x1, y1 = mask.getbbox()
        area = (max(0, x0 - grow), max(0, y0 - grow), min(mask.width, x1 + grow), min(mask.height, y1 + grow))
        # A max filter only over the shape's box: on the whole splash it is slow.
        ring = mask.crop(area)
        for _ in range(grow):
            ring = ring.filter(ImageFilter.MaxFilter(3))
        grown = Image.new("L", mask.size, 0)
        grown.paste(ring, area[:2])
        self.fill_mask(grown, outline)
        self.fill_mask(mask, fill)
        return mask

    def erase(self, mask):
        """Makes the pixels under mask transparent (punches holes)."""
        alpha = self.im.getchannel("A")
        inverse = mask.point(lambda v: 255 - v)
        alpha = Image.composite(alpha, Image.new("L", self.im.size, 0), inverse)
        self.im.putalpha(alpha)

    def done(self):
        return self.im.resize((scaled(self.w), scaled(self.h)), Image.LANCZOS)


def scaled(design_pixels):
    """Design pixels at the scale being drawn, rounded as Windows' MulDiv does."""
    return math.floor(design_pixels * K + 0.5)


def gradient(size, direction, c0, c1):
    w, h = size
    a0 = c0[3] if len(c0) > 3 else 255
    a1 = c1[3] if len(c1) > 3 else 255
    if direction == "v":
        strip = Image.new("RGBA", (1, h))
        for y in range(h):
            t = y / max(1, h - 1)
            strip.putpixel((0, y), mix(c0, c1, t) + (round(a0 + (a1 - a0) * t),))
        return strip.resize((w, h))
    if direction == "h":
        strip = Image.new("RGBA", (w, 1))
        for x in range(w):
            t = x / max(1, w - 1)
            strip.putpixel((x, 0), mix(c0, c1, t) + (round(a0 + (a1 - a0) * t),))
        return strip.resize((w, h))
    raise ValueError(direction)


# -- text (at final size) ----------------------------------------------------

def font(px, bold=True):
    return ImageFont.truetype(FONT_BOLD if bold else FONT_REGULAR, px)


def cap_height(f):
    b = f.getbbox("H")
    return b[3] - b[1]


def text(im, x, cy, s, f, fill, shadow=None, align="left", scale=None):
    """Writes s with its capitals centred on cy, in design pixels. x is the left
    edge, or the centre with align='center'. The text is rendered at the scale
    being drawn, unless scale says otherwise."""
    if scale is None:
        scale = K
    if scale != 1:
        f = ImageFont.truetype(f.path, round(f.size * scale))
        x, cy = x * scale, cy * scale
    width = f.getlength(s)
    if align == "center":
        x -= width / 2
    elif align == "right":
        x -= width
    baseline = cy + cap_height(f) / 2
    mask = Image.new("L", im.size, 0)
    d = ImageDraw.Draw(mask)
    if shadow:
        off = scale
        sm = Image.new("L", im.size, 0)
        ImageDraw.Draw(sm).text((round(x + off), round(baseline + off)), s, font=f, fill=255, anchor="ls")
        layer = Image.new("RGBA", im.size, rgba(shadow[:3]))
        layer.putalpha(sm.point(lambda v: v * (shadow[3] if len(shadow) > 3 else 255) // 255))
        im.alpha_composite(layer)
    d.text((round(x), round(baseline)), s, font=f, fill=255, anchor="ls")
    layer = Image.new("RGBA", im.size, rgba(fill))
    layer.putalpha(mask)
    im.alpha_composite(layer)
    return width / scale  # in design pixels


# -- motifs ---------------------------------------------------------------------

def shield_points(x0, y0, w, h):
    """A heater shield: flat shoulders, a shallow peak at the top, sides that
    curve into a point at the bottom."""
    cx = x0 + w / 2
    x1, y1 = x0 + w, y0 + h

    def bezier(p0, p1, p2, p3, n=24):
        out = []
        for i in range(n + 1):
            t = i / n
            u = 1 - t
            out.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                        u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
        return out

    shoulder = 0.13 * h
    top = bezier((x0, y0 + shoulder), (x0 + 0.22 * w, y0 + shoulder), (cx - 0.16 * w, y0 + 0.02 * h), (cx, y0))
    left = bezier((x0, y0 + 0.5 * h), (x0, y0 + 0.78 * h), (cx - 0.2 * w, y0 + 0.92 * h), (cx, y1))
    half = top[::-1] + [(x0, y0 + shoulder)] + left  # from the peak round the left to the tip
    right = [(2 * cx - x, y) for x, y in half[::-1]]
    return half + right[1:]


def draw_shield(c, x0, y0, w, h, outline_w=None, flat=False):
    """Blue shield with a dark rim; the left half lighter, as if lit from the left."""
    pts = shield_points(x0, y0, w, h)
    if outline_w is None:
        outline_w = max(0.75, w / 22)
    if flat:
        return c.outlined(NAVY, outline_w, BLUE, lambda d: d.polygon(c.pts(pts), fill=255))
    mask = c.outlined(NAVY, outline_w, ("v", BLUE_LIGHT, BLUE_DARK), lambda d: d.polygon(c.pts(pts), fill=255))
    # Lighter left half, clipped to the shield.
    half = Image.new("L", c.im.size, 0)
    ImageDraw.Draw(half).rectangle((0, 0, round((x0 + w / 2) * S), c.im.size[1]), fill=60)
    c.fill_mask(Image.composite(half, Image.new("L", c.im.size, 0), mask), WHITE)
    return mask


def draw_plug(c, cx, top, w, h, color=WHITE, holes=BLUE_DARK, detail=True):
    """A USB plug pointing up: metal shell with two small holes, a grip that
    narrows towards the cable, the cable."""
    shell_w = w * 0.62
    shell_h = h * 0.34
    c.rect(cx - shell_w / 2, top, cx + shell_w / 2, top + shell_h, color, radius=w * 0.03)
    if detail:
        hole_w, hole_h = w * 0.13, w * 0.10
        hy = top + shell_h * 0.22
        for hx in (cx - shell_w * 0.24, cx + shell_w * 0.24):
            c.rect(hx - hole_w / 2, hy, hx + hole_w / 2, hy + hole_h, holes)
    body_top = top + shell_h
    body_bottom = top + h * 0.78
    grip = [(cx - w / 2, body_top), (cx + w / 2, body_top),
            (cx + w / 2, body_bottom - h * 0.14), (cx + w * 0.22, body_bottom),
            (cx - w * 0.22, body_bottom), (cx - w / 2, body_bottom - h * 0.14)]
    c.polygon(grip, color)
    if detail:
        # The seam between shell and grip.
        c.rect(cx - w / 2, body_top, cx + w / 2, body_top + max(0.6, h * 0.035), holes + (110,))
    cable = w * 0.2
    c.rect(cx - cable / 2, body_bottom - 0.5, cx + cable / 2, top + h, color)


def draw_check(c, points, width, fill):
    c.line(points, width, fill)


def draw_usb_stick(c, x0, y0, w, h, body=STEEL, body_dark=STEEL_DARK):
    """A USB stick lying flat, connector to the right; h is the body height."""
    conn_w = w * 0.26
    conn_h = h * 0.62
    cy = y0 + h / 2
    c.rect(x0 + w - conn_w - 0.5, cy - conn_h / 2, x0 + w, cy + conn_h / 2, SILVER, radius=0.5)
    c.rect(x0 + w - conn_w * 0.62, cy - conn_h * 0.28, x0 + w - conn_w * 0.32, cy - conn_h * 0.02, STEEL_DARK)
    c.rect(x0 + w - conn_w * 0.62, cy + conn_h * 0.06, x0 + w - conn_w * 0.32, cy + conn_h * 0.32, STEEL_DARK)
    c.outlined(body_dark, 0.75, ("v", mix(body, WHITE, 0.25), body),
               lambda d: d.rounded_rectangle(c.box(x0, y0, x0 + w - conn_w, y0 + h), radius=round(h * 0.3 * S), fill=255))
    # A light on the stick.
    c.circle(x0 + h * 0.55, cy, h * 0.14, (120, 230, 140))


def rounded_tile(c, x0, y0, x1, y1, color, dark, radius):
    c.outlined(dark, 0.75, ("v", mix(color, WHITE, 0.18), color),
               lambda d: d.rounded_rectangle(c.box(x0, y0, x1, y1), radius=round(radius * S), fill=255))


def heart_points(cx, cy, size):
    pts = []
    for i in range(120):
        t = 2 * math.pi * i / 120
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x * size / 34, cy - y * size / 34 - size * 0.05))
    return pts


# -- the pictures ---------------------------------------------------------------

def program_icon(size):
    """Shield with a USB plug; fewer details at the small sizes."""
    c = Canvas(size, size)
    if size <= 16:
        draw_shield(c, 0.5, 0.5, 15, 15, outline_w=0.9, flat=True)
        draw_plug(c, 8, 3.5, 6, 9.5, detail=False)
    elif size <= 24:
        draw_shield(c, 0.5, 0.5, size - 1, size - 1, outline_w=1.0)
        draw_plug(c, size / 2, size * 0.2, size * 0.40, size * 0.6, detail=True)
    else:
        m = size / 32
        draw_shield(c, m, m * 0.5, size - 2 * m, size - m)
        draw_plug(c, size / 2, size * 0.2, size * 0.38, size * 0.6)
    return c.done()


def tray_icon(size):
    """Plain shield and plug, no gradient: reads on any taskbar colour."""
    c = Canvas(size, size)
    draw_shield(c, 0.5, 0.5, size - 1, size - 1, outline_w=max(0.9, size / 20), flat=True)
    draw_plug(c, size / 2, size * 0.22, size * 0.40, size * 0.58, detail=size >= 24)
    return c.done()


def beetle():
    c = Canvas(17, 20)
    leg = STEEL_DARK
    # Legs: three pairs, bent outwards.
    for y, dx, dy in ((8.5, 3.2, -2.2), (11.5, 3.6, 0.2), (14.0, 3.2, 2.6)):
        c.line([(8.5, y), (4.6, y + dy * 0.3), (4.6 - dx * 0.4, y + dy)], 0.9, leg)
        c.line([(8.5, y), (12.4, y + dy * 0.3), (12.4 + dx * 0.4, y + dy)], 0.9, leg)
    # Antennae.
    c.line([(7.6, 4.2), (6.2, 2.0), (4.6, 1.0)], 0.8, leg)
    c.line([(9.4, 4.2), (10.8, 2.0), (12.4, 1.0)], 0.8, leg)
    # Head and the shield behind it.
    c.ellipse(6.0, 2.8, 11.0, 7.0, (34, 34, 40))
    c.ellipse(5.0, 5.2, 12.0, 9.0, (46, 46, 54))
    # Wing cases: red, split down the middle, with spots and a highlight.
    c.outlined((90, 16, 16), 0.6, ("v", (232, 70, 52), (170, 30, 24)),
               lambda d: d.ellipse(c.box(3.6, 7.4, 13.4, 19.2), fill=255))
    c.line([(8.5, 8.0), (8.5, 18.8)], 0.7, (70, 12, 12), caps=False)
    for x, y, r in ((6.2, 11.0, 1.05), (10.8, 11.0, 1.05), (6.0, 15.2, 0.95), (11.0, 15.2, 0.95)):
        c.circle(x, y, r, (30, 20, 20))
    c.ellipse(4.8, 8.6, 6.6, 10.0, (255, 255, 255, 110))
    return c.done()


def button_full():
    """Broom sweeping over a USB stick."""
    c = Canvas(32, 32)
    draw_usb_stick(c, 1.5, 19.5, 24, 10)
    # Broom: handle from top right, bristles fanning to the lower left.
    c.line([(29.5, 2.5), (17.5, 14.5)], 2.2, BROWN_DARK)
    c.line([(29.2, 2.8), (17.8, 14.2)], 1.2, BROWN)
    bristles = [(18.2, 11.2), (21.0, 14.0), (16.0, 24.5), (13.6, 25.6), (8.0, 20.0), (9.2, 17.6)]
    c.outlined(ORANGE_DARK, 0.8, ("v", YELLOW, (232, 168, 30)), lambda d: d.polygon(c.pts(bristles), fill=255))
    for a, b in (((16.2, 16.0), (11.5, 20.6)), ((17.6, 17.4), (13.4, 22.6)), ((18.8, 18.8), (15.2, 23.8))):
        c.line([a, b], 0.6, ORANGE_DARK)
    c.rect(17.0, 11.5, 21.0, 14.0, (200, 60, 40), radius=0.5)  # binding
    c.polygon([(18.2, 11.2), (21.0, 14.0), (19.6, 15.4), (16.8, 12.6)], (190, 56, 36))
    return c.done()


def button_quick():
    """Lightning bolt over a USB stick."""
    c = Canvas(32, 32)
    draw_usb_stick(c, 1.5, 19.5, 24, 10)
    bolt = [(20.5, 1.0), (11.0, 15.5), (17.0, 15.5), (12.5, 27.5), (26.5, 10.5), (20.0, 10.5), (25.5, 1.0)]
    c.outlined(ORANGE_DARK, 1.0, ("v", (255, 232, 80), ORANGE), lambda d: d.polygon(c.pts(bolt), fill=255))
    return c.done()


def button_guardian():
    """Shield with a check mark."""
    c = Canvas(32, 32)
    draw_shield(c, 2.5, 1.0, 27, 30, outline_w=1.1)
    c.line([(9.0, 16.0), (14.0, 21.0), (23.0, 10.5)], 3.6, NAVY)
    c.line([(9.0, 16.0), (14.0, 21.0), (23.0, 10.5)], 2.4, WHITE)
    return c.done()


def link_social1():
    """Speech bubble on teal."""
    c = Canvas(32, 32)
    rounded_tile(c, 0.5, 0.5, 31.5, 31.5, TEAL, TEAL_DARK, 7)
    c.rect(6.5, 8.0, 25.5, 21.5, WHITE, radius=4.5)
    c.polygon([(10.5, 20.0), (15.5, 20.0), (9.0, 26.5)], WHITE)
    for x in (11.5, 16.0, 20.5):
        c.circle(x, 14.8, 1.45, TEAL)
    return c.done()


def people_glyph(c, cx, cy, scale, color, back):
    """Two people, one behind the other."""
    # The one behind, to the right.
    c.circle(cx + 4.2 * scale, cy - 5.0 * scale, 3.0 * scale, mix(color, back, 0.3))
    c.shape(mix(color, back, 0.3), lambda d: d.pieslice(
        c.box(cx - 1.0 * scale, cy - 1.0 * scale, cx + 9.4 * scale, cy + 9.0 * scale), 180, 360, fill=255))
    # A gap round the front one, so the two read apart.
    c.circle(cx - 2.0 * scale, cy - 4.0 * scale, 4.2 * scale, back)
    c.shape(back, lambda d: d.pieslice(
        c.box(cx - 9.2 * scale, cy + 0.0 * scale, cx + 5.2 * scale, cy + 14.0 * scale), 180, 360, fill=255))
    c.circle(cx - 2.0 * scale, cy - 4.0 * scale, 3.4 * scale, color)
    c.shape(color, lambda d: d.pieslice(
        c.box(cx - 8.4 * scale, cy + 0.8 * scale, cx + 4.4 * scale, cy + 13.4 * scale), 180, 360, fill=255))


def link_social2():
    """A group of people on purple."""
    c = Canvas(32, 32)
    rounded_tile(c, 0.5, 0.5, 31.5, 31.5, PURPLE, PURPLE_DARK, 7)
    people_glyph(c, 16.0, 15.0, 1.0, WHITE, PURPLE)
    return c.done()


def link_social3():
    """Play sign in a ring, on amber."""
    c = Canvas(32, 32)
    rounded_tile(c, 0.5, 0.5, 31.5, 31.5, AMBER, AMBER_DARK, 7)
    c.arc(16, 16, 9.5, 0, 360, 2.2, WHITE)
    c.polygon([(13.0, 10.5), (22.0, 16.0), (13.0, 21.5)], WHITE)
    return c.done()


def globe(c, cx, cy, r, color, width):
    c.arc(cx, cy, r, 0, 360, width, color)
    c.line([(cx - r, cy), (cx + r, cy)], width * 0.8, color, caps=False)
    c.shape(color, lambda d: d.ellipse(c.box(cx - r * 0.45, cy - r, cx + r * 0.45, cy + r), outline=255, width=round(width * 0.8 * S)))
    c.line([(cx, cy - r), (cx, cy + r)], width * 0.8, color, caps=False)


def banner(w, h, color, dark, radius):
    c = Canvas(w, h)
    rounded_tile(c, 0.5, 0.5, w - 0.5, h - 0.5, color, dark, radius)
    # Gloss on the upper half.
    c.shape((255, 255, 255, 46), lambda d: d.rounded_rectangle(
        c.box(1.5, 1.5, w - 1.5, h / 2), radius=round((radius - 1) * S), fill=255))
    return c


def link_site():
    c = banner(113, 20, BLUE, BLUE_DARK, 5)
    globe(c, 12.0, 10.0, 6.0, WHITE, 1.1)
    im = c.done()
    text(im, 22, 10, "Web Corvelle", font(11), WHITE, shadow=rgba(BLUE_DARK, 200))
    return im


def link_social1_banner():
    c = banner(76, 20, TEAL, TEAL_DARK, 5)
    c.rect(4.0, 4.5, 15.0, 13.0, WHITE, radius=2.5)
    c.polygon([(6.0, 12.0), (9.0, 12.0), (5.0, 16.0)], WHITE)
    for x in (6.9, 9.5, 12.1):
        c.circle(x, 8.75, 0.85, TEAL)
    im = c.done()
    text(im, 19, 10, "Síguenos", font(10), WHITE, shadow=rgba(TEAL_DARK, 200))
    return im


def link_donate():
    c = banner(92, 26, (224, 60, 84), (140, 24, 44), 6)
    c.circle(14.0, 13.0, 9.0, ("v", (255, 226, 96), (232, 170, 20)))
    c.arc(14.0, 13.0, 8.5, 0, 360, 0.9, (170, 110, 10))
    c.polygon(heart_points(14.0, 13.4, 11), (214, 36, 60))
    im = c.done()
    text(im, 28, 13, "Donar", font(14), WHITE, shadow=rgba((140, 24, 44), 210))
    return im


def donate_button():
    """A heart with a gold coin."""
    c = Canvas(24, 24)
    c.outlined((120, 16, 32), 0.8, ("v", (246, 84, 104), (196, 28, 52)),
               lambda d: d.polygon(c.pts(heart_points(10.5, 10.0, 19)), fill=255))
    c.ellipse(3.6, 4.2, 7.6, 7.4, (255, 255, 255, 120))
    c.circle(17.5, 17.5, 6.0, (150, 96, 6))
    c.circle(17.5, 17.5, 5.2, ("v", (255, 230, 100), (230, 164, 20)))
    c.arc(17.5, 17.5, 3.4, 0, 360, 0.7, (176, 112, 10))
    return c.done()


def about_picture():
    """The shield and plug, large, with a soft ring behind it."""
    c = Canvas(114, 112)
    c.circle(57, 56, 54, (210, 228, 250, 150))
    c.arc(57, 56, 53, 0, 360, 1.2, (120, 164, 224, 200))
    draw_shield(c, 24, 10, 66, 92, outline_w=2.4)
    draw_plug(c, 57, 28, 26, 44)
    return c.done()


def splash():
    """Light background so the digits drawn over the lower right corner read."""
    w, h = 389, 242
    c = Canvas(w, h, (255, 255, 255, 255))
    c.rect(0, 0, w, h, ("v", (250, 252, 255), (222, 234, 250)))
    # A blue band across the top with the maker's name.
    c.rect(0, 0, w, 34, ("v", BLUE, BLUE_DARK))
    c.rect(0, 34, w, 36, BLUE_LIGHT)
    # Large faint rings behind the shield.
    for r, a in ((118, 40), (92, 55)):
        c.arc(86, 132, r, 200, 340, 10, (150, 186, 236, a))
    c.polygon([(0, h), (0, 200), (300, 242)], (200, 220, 246, 120))
    draw_shield(c, 26, 52, 118, 162, outline_w=3.5)
    draw_plug(c, 85, 86, 44, 80)
    # Frame.
    c.shape(STEEL, lambda d: d.rectangle(c.box(0, 0, w, h), outline=255, width=S))
    im = c.done()
    text(im, 14, 17, "Corvelle", font(14), WHITE, shadow=rgba(NAVY, 200))
    text(im, w - 14, 17, "Antivirus USB", font(11, bold=False), (220, 234, 255), align="right")
    big = font(32)
    x = 160
    wz = text(im, x, 94, "Zentavo", big, NAVY)
    text(im, x + wz + 8, 94, "8.6", big, BLUE, shadow=None)
    # The tagline on a line of its own, underlined by a thin rule.
    text(im, x + 1, 134, "Tu Antivirus para USB", font(16), BLUE_DARK)
    rule = Canvas(w, h)
    rule.rect(x + 1, 150, x + 1 + 190, 152, ("h", rgba(BLUE_LIGHT), rgba(BLUE_LIGHT, 0)))
    im.alpha_composite(rule.done())
    text(im, x + 1, 172, "Limpieza y protección de memorias", font(11, bold=False), STEEL_DARK)
    return im


# -- menu pictures, 16 x 16 ----------------------------------------------------------

def menu_uninstall():
    """A bin with a red minus badge."""
    c = Canvas(16, 16)
    c.rect(2.0, 2.5, 12.0, 4.5, STEEL_DARK, radius=0.8)
    c.rect(5.5, 1.0, 8.5, 3.0, STEEL_DARK, radius=0.6)
    c.outlined(STEEL_DARK, 0.8, ("h", (176, 186, 200), (128, 140, 158)),
               lambda d: d.polygon(c.pts([(3.0, 5.0), (11.0, 5.0), (10.2, 14.8), (3.8, 14.8)]), fill=255))
    for x in (5.4, 7.0, 8.6):
        c.line([(x, 6.8), (x, 12.8)], 0.7, STEEL_DARK, caps=False)
    c.circle(12.2, 11.8, 3.8, WHITE)
    c.circle(12.2, 11.8, 3.2, RED)
    c.rect(10.2, 11.1, 14.2, 12.5, WHITE)
    return c.done()


def menu_sure():
    """A green check in a circle."""
    c = Canvas(16, 16)
    c.outlined(GREEN_DARK, 0.8, ("v", (72, 196, 100), GREEN), lambda d: d.ellipse(c.box(1, 1, 15, 15), fill=255))
    c.line([(4.6, 8.2), (7.0, 10.6), (11.4, 5.6)], 1.9, WHITE)
    return c.done()


def menu_central():
    """An application window."""
    c = Canvas(16, 16)
    c.rect(1.0, 2.0, 15.0, 14.5, BLUE_DARK, radius=1.2)
    c.rect(2.0, 5.0, 14.0, 13.5, WHITE)
    c.rect(2.0, 2.8, 14.0, 4.6, ("h", BLUE_LIGHT, BLUE))
    c.rect(11.2, 3.1, 13.2, 4.3, WHITE)
    c.rect(3.2, 6.4, 8.0, 8.0, (150, 180, 220))
    c.rect(3.2, 9.2, 12.8, 10.2, (200, 210, 226))
    c.rect(3.2, 11.2, 10.4, 12.2, (200, 210, 226))
    return c.done()


def menu_about():
    """An information sign."""
    c = Canvas(16, 16)
    c.outlined(BLUE_DARK, 0.8, ("v", BLUE_LIGHT, BLUE), lambda d: d.ellipse(c.box(1, 1, 15, 15), fill=255))
    c.circle(8, 4.9, 1.25, WHITE)
    c.rect(6.0, 7.0, 9.3, 8.2, WHITE)
    c.rect(7.1, 7.0, 9.3, 12.0, WHITE)
    c.rect(6.0, 11.3, 10.3, 12.5, WHITE)
    return c.done()


def menu_exit():
    """A power sign in a red disc."""
    c = Canvas(16, 16)
    c.outlined(RED_DARK, 0.8, ("v", (236, 88, 80), RED), lambda d: d.ellipse(c.box(1, 1, 15, 15), fill=255))
    c.arc(8, 8.6, 3.9, -50, 230, 1.5, WHITE)
    c.line([(8, 3.6), (8, 8.2)], 1.5, WHITE)
    return c.done()


def menu_tutorial():
    """An open book."""
    c = Canvas(16, 16)
    c.polygon([(0.5, 4.0), (8.0, 5.0), (15.5, 4.0), (15.5, 14.0), (8.0, 15.0), (0.5, 14.0)], BLUE_DARK)
    c.polygon([(1.6, 2.6), (7.6, 3.8), (7.6, 13.6), (1.6, 12.4)], WHITE)
    c.polygon([(14.4, 2.6), (8.4, 3.8), (8.4, 13.6), (14.4, 12.4)], (236, 242, 250))
    for y in (5.6, 7.6, 9.6):
        c.line([(2.9, y), (6.4, y + 0.7)], 0.6, (130, 150, 180), caps=False)
        c.line([(13.1, y), (9.6, y + 0.7)], 0.6, (130, 150, 180), caps=False)
    return c.done()


def menu_support():
    """A headset."""
    c = Canvas(16, 16)
    c.arc(8, 8.4, 5.6, 180, 360, 1.4, STEEL_DARK)
    c.rect(1.2, 7.6, 4.6, 13.2, ("v", BLUE_LIGHT, BLUE_DARK), radius=1.3)
    c.rect(11.4, 7.6, 14.8, 13.2, ("v", BLUE_LIGHT, BLUE_DARK), radius=1.3)
    c.line([(13.0, 13.0), (12.2, 14.6), (9.4, 14.8)], 0.9, STEEL_DARK)
    c.rect(7.4, 13.9, 9.8, 15.6, STEEL_DARK, radius=0.8)
    return c.done()


def button_restore():
    """A green arrow that bends back onto a USB stick."""
    c = Canvas(32, 32)
    draw_usb_stick(c, 1.5, 19.5, 24, 10)
    c.arc(16.5, 13.0, 8.6, 200, 360, 3.8, GREEN_DARK)
    c.arc(16.5, 13.0, 8.6, 202, 358, 2.4, (76, 196, 96))
    head = [(2.6, 10.2), (13.2, 10.2), (7.9, 17.6)]
    c.outlined(GREEN_DARK, 0.8, ("v", (96, 210, 112), GREEN), lambda d: d.polygon(c.pts(head), fill=255))
    return c.done()


def button_close():
    """A white cross in a red disc."""
    c = Canvas(32, 32)
    c.outlined(RED_DARK, 1.2, ("v", (236, 88, 80), RED), lambda d: d.ellipse(c.box(3, 3, 29, 29), fill=255))
    c.line([(11.0, 11.0), (21.0, 21.0)], 3.0, WHITE)
    c.line([(21.0, 11.0), (11.0, 21.0)], 3.0, WHITE)
    return c.done()


def menu_quarantine():
    """A closed box with a red beetle on its lid."""
    c = Canvas(16, 16)
    c.outlined(BROWN_DARK, 0.8, ("v", (214, 160, 96), BROWN), lambda d: d.rectangle(c.box(1.5, 6.0, 14.5, 15.0), fill=255))
    c.outlined(BROWN_DARK, 0.8, ("v", (232, 184, 120), (190, 132, 70)),
               lambda d: d.rectangle(c.box(0.8, 3.6, 15.2, 6.8), fill=255))
    c.rect(6.4, 7.6, 9.6, 9.6, STEEL_DARK, radius=0.5)
    c.ellipse(5.2, 0.4, 10.8, 5.0, ("v", (232, 70, 52), (170, 30, 24)))
    c.line([(8.0, 0.6), (8.0, 4.8)], 0.5, (70, 12, 12), caps=False)
    return c.done()


def menu_log():
    """A sheet of written lines with a clock: what was done and when."""
    c = Canvas(16, 16)
    sheet = [(1.8, 0.8), (9.6, 0.8), (12.8, 4.0), (12.8, 15.2), (1.8, 15.2)]
    c.outlined(STEEL_DARK, 0.8, ("v", WHITE, (222, 230, 242)), lambda d: d.polygon(c.pts(sheet), fill=255))
    c.polygon([(9.6, 0.8), (9.6, 4.0), (12.8, 4.0)], (170, 182, 200))
    for y, x1 in ((4.0, 8.2), (6.2, 11.0), (8.4, 11.0), (10.6, 7.0), (12.8, 6.4)):
        c.line([(3.4, y), (x1, y)], 0.9, (104, 136, 188), caps=False)
    c.circle(11.4, 11.4, 4.4, WHITE)
    c.outlined(BLUE_DARK, 0.7, ("v", BLUE_LIGHT, BLUE), lambda d: d.ellipse(c.box(7.6, 7.6, 15.2, 15.2), fill=255))
    c.line([(11.4, 9.2), (11.4, 11.5), (13.2, 12.4)], 0.9, WHITE)
    return c.done()


# -- files --------------------------------------------------------------------------

def write_ico(path, images):
    """Writes an ICO with 32-bit BMP frames below 256 (every Windows and Wine
    reads those) and a PNG frame at 256, as Windows expects there."""
    frames = []
    for im in images:
        w, h = im.size
        if w >= 256:
            buf = io.BytesIO()
            im.save(buf, "PNG", optimize=True)
            frames.append((w, h, buf.getvalue()))
            continue
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        rows = []
        px = im.tobytes("raw", "BGRA")
        for y in range(h - 1, -1, -1):
            rows.append(px[y * w * 4:(y + 1) * w * 4])
        alpha = im.getchannel("A")
        stride = ((w + 31) // 32) * 4
        mask = bytearray()
        for y in range(h - 1, -1, -1):
            row = bytearray(stride)
            for x in range(w):
                if alpha.getpixel((x, y)) == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += row
        frames.append((w, h, header + b"".join(rows) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(frames))
    offset = 6 + 16 * len(frames)
    for w, h, data in frames:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in frames)
    path.write_bytes(out)


PNGS = {
    "beetle.png": beetle,
    "button_full.png": button_full,
    "button_quick.png": button_quick,
    "button_guardian.png": button_guardian,
    "link_social1.png": link_social1,
    "link_social2.png": link_social2,
    "link_social3.png": link_social3,
    "link_site.png": link_site,
    "link_social1_banner.png": link_social1_banner,
    "link_donate.png": link_donate,
    "splash.png": splash,
    "about.png": about_picture,
    "donate_button.png": donate_button,
    "menu_uninstall.png": menu_uninstall,
    "menu_sure.png": menu_sure,
    "menu_central.png": menu_central,
    "menu_about.png": menu_about,
    "menu_exit.png": menu_exit,
    "menu_tutorial.png": menu_tutorial,
    "menu_support.png": menu_support,
    "button_restore.png": button_restore,
    "button_close.png": button_close,
    "menu_quarantine.png": menu_quarantine,
    "menu_log.png": menu_log,
}

SIZES = {
    "beetle.png": (17, 20), "button_full.png": (32, 32), "button_quick.png": (32, 32),
    "button_guardian.png": (32, 32), "link_social1.png": (32, 32), "link_social2.png": (32, 32),
    "link_social3.png": (32, 32), "link_site.png": (113, 20), "link_social1_banner.png": (76, 20),
    "link_donate.png": (92, 26), "splash.png": (389, 242), "about.png": (114, 112),
    "donate_button.png": (24, 24), "button_restore.png": (32, 32), "button_close.png": (32, 32),
}

ICONS = {
    "zentavo.ico": (program_icon, (16, 20, 24, 32, 40, 48, 64, 256)),
    "tray.ico": (tray_icon, (16, 20, 24, 32, 40, 48)),
}


def contact_sheet(pictures, icons, path):
    """Everything enlarged 4x without smoothing, on a checkerboard so that
    transparency shows, each with its name; icons also at 1x on light and dark."""
    f = font(14)
    zoom = 4
    tiles = []
    for name, frames in icons.items():
        for im in frames:
            tiles.append((f"{name} {im.size[0]}", im))
    for name, im in pictures.items():
        tiles.append((name, im))
    pad, label_h, sheet_w = 16, 22, 1700
    x = y = pad
    row_h = 0
    placed = []
    for label, im in tiles:
        w, h = im.size[0] * zoom, im.size[1] * zoom
        tile_w = max(w, int(f.getlength(label)))
        if x + tile_w > sheet_w - pad:
            x, y = pad, y + row_h + pad
            row_h = 0
        placed.append((label, im, x, y))
        x += tile_w + pad
        row_h = max(row_h, h + label_h)
    # 1x strip on light and dark backgrounds.
    y_strip = y + row_h + pad
    sheet_h = y_strip + 2 * 280 + pad
    sheet = Image.new("RGBA", (sheet_w, sheet_h), (255, 255, 255, 255))
    d = ImageDraw.Draw(sheet)
    for label, im, x, y in placed:
        w, h = im.size[0] * zoom, im.size[1] * zoom
        checker = Image.new("RGBA", (w, h))
        cd = ImageDraw.Draw(checker)
        for cy in range(0, h, 8):
            for cx in range(0, w, 8):
                cd.rectangle((cx, cy, cx + 7, cy + 7),
                             fill=(204, 204, 204, 255) if (cx // 8 + cy // 8) % 2 else (240, 240, 240, 255))
        checker.alpha_composite(im.resize((w, h), Image.NEAREST))
        sheet.alpha_composite(checker, (x, y + label_h))
        d.text((x, y), label, font=f, fill=(0, 0, 0))
    for i, bg in enumerate(((240, 240, 240, 255), (32, 40, 56, 255))):
        top = y_strip + i * 280
        d.rectangle((0, top, sheet_w, top + 270), fill=bg)
        x = pad
        row_y = top + 8
        for label, im, _, _ in placed:
            if x + im.size[0] > sheet_w - pad:
                x, row_y = pad, row_y + 250
            sheet.alpha_composite(im, (x, row_y))
            x += im.size[0] + 10
    sheet.convert("RGB").save(path)


SCALES = {1: "", 1.5: "_150", 2: "_200"}


def main():
    global K, S
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sheet", help="also write a contact sheet here")
    args = parser.parse_args()
    ART.mkdir(parents=True, exist_ok=True)
    pictures = {}
    for scale, suffix in SCALES.items():
        K, S = scale, round(SUPERSAMPLING * scale)
        for name, make in PNGS.items():
            im = make()
            w, h = SIZES.get(name, (16, 16))
            assert im.size == (scaled(w), scaled(h)), (name, scale, im.size)
            file = name.replace(".png", suffix + ".png")
            im.save(ART / file, "PNG", optimize=True)
            pictures[file] = im
    K, S = 1, SUPERSAMPLING
    icons = {}
    for name, (make, sizes) in ICONS.items():
        frames = [make(s) for s in sizes]
        write_ico(ART / name, frames)
        icons[name] = frames
    if args.sheet:
        contact_sheet(pictures, icons, args.sheet)
    print(f"wrote {len(pictures)} pictures and {len(icons)} icons to {ART}")


if __name__ == "__main__":
    main()
