// A USB stick for the tests and the bench, served by FUSE: a backing folder passed
// through (user xattrs included: Wine keeps the DOS attributes in user.DOSATTRIB), with
// a stick's costs per operation, the faults a stick has, and counters of every call.
//
//   zentavo-stick [OPTION...] BACKING MOUNTPOINT
//
// Latency (milliseconds; defaults from published measurements of cheap USB sticks):
//   --lookup-ms=0.6     uncached lookup or attribute read (getattr, an uncached getxattr)
//   --list-ms=0.6       each block of --list-block=64 entries of a folder listing
//   --write-ms=7        each metadata write: attribute set, rename, create, mkdir,
//                       unlink, rmdir, truncate, times; and each write call
//   --chmod-ms=0        each chmod: Wine writes the read-only attribute as the file's
//                       mode and the others in user.DOSATTRIB, both for one attribute
//                       set; FAT keeps both in one directory entry, written once, and
//                       the xattr write that comes with the chmod is charged for it
//   --sync-ms=7         each fsync
//   --read-mbps=20      content read rate (after --lookup-ms for the first block)
//   --write-mbps=10     content write rate, on top of --write-ms
//   --slow-ms=0         a fixed cost added to every call (a stick that hangs a while)
//   --scale=1           multiplies every cost; 0 serves at the disk's speed
// Faults:
//   --eio-read=PATH     content reads of PATH (below the stick's root, "/a/b") fail (repeatable)
//   --eio-list=PATH     opening and listing folder PATH fail (repeatable); Wine takes an
//                       error of the listing for its end, so only the failed open shows
//   --eio-from-op=N     every call from the Nth on fails with EIO
//   --enospc-after=N    after N more bytes written, writes and creates fail with ENOSPC
//   --erofs             every change fails with EROFS (write-protected)
//   --pull-at-op=N      pulled out at the Nth call: it and every later call fail
//   --pull-at=KIND:N    pulled out at the Nth call of KIND (rename, setxattr, readdir, write...)
//   --pull-after-ms=T   pulled out T ms after start
//   --pull-unmount      a pull also takes the mount away (and its folder, until plugged)
//   --pull-at-change=N  pulled out at the Nth change from now: a call that would change
//                       the stick (every write kind but fsync), as the change log numbers them
//   --torn=N            the change in flight at a pull lands before the pull, in part: a
//                       write its first N bytes (all of it when shorter), any other change
//                       (rename, create, mkdir, attribute...) whole; it still fails.
//                       --torn=-1 (the default): nothing of it lands
//   --torn-zeros        with --torn, the rest of a torn write, up to its length, lands as
//                       zeros (an unwritten tail as NTFS reads it) instead of not at all
//   --fail-at=KIND:N    the Nth call of KIND from now fails with EIO, and the stick goes on
//                       answering; KIND:N:landed does the call first (it landed, yet failed)
// Control and counters:
//   --control=FILE      commands, one a line, as the options without "--", plus "plug"
//                       (the stick is back), "dump", "reset" (counters to 0), "cold"
//                       (every cache dropped, as for a stick just plugged in), "quit";
//                       read and removed within 10 ms of its creation
//   --counters=FILE     where counters go as JSON: on "dump", on SIGUSR1 and at exit
//   --log=FILE          each change, one a line as it comes: its number (counted from the
//                       start or the last "reset"), its kind and its path(s), and "pulled"
//                       or "torn" for the one a pull stopped; "log=FILE" again starts anew
//   --pid=FILE          the server's process id, for the scripts
//   --drive=LINK        a symbolic link to the mount, made once it is mounted, for Wine's
//                       drive letter to lead through: a pull with the mount removes it
//                       first, at once, so that the letter never leads to the empty
//                       folder the mount leaves while it is being taken away
//
// The kernel's caches give Windows' cache behaviour: entries and attributes are kept
// until the stick changes them (entry and attribute timeouts of an hour: every change
// goes through this mount, and the kernel drops what a change makes stale), a folder
// listing is kept (cache_readdir and keep_cache on opendir) until that folder changes,
// and file content stays in the page cache across opens (keep_cache). Listings come
// with attributes (readdirplus), as a FAT directory block does. Writes are not cached:
// without writeback_cache every write reaches this server, as under Windows' "quick
// removal" policy. The kernel has no xattr cache, so this server keeps what each
// user.DOSATTRIB holds from the listing that showed its file, and charges a read only
// for one it has not seen.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#define MAX_LIST 32

enum Kind {
    K_GETATTR, K_READDIR, K_OPENDIR, K_GETXATTR, K_LISTXATTR, K_OPEN, K_READ, K_STATFS, K_READLINK, K_ACCESS,
    K_FLUSH, K_RELEASE, K_RELEASEDIR,
    // the writes
    K_SETXATTR, K_REMOVEXATTR, K_CREATE, K_MKNOD, K_MKDIR, K_UNLINK, K_RMDIR, K_RENAME, K_WRITE, K_TRUNCATE,
    K_UTIMENS, K_CHMOD, K_CHOWN, K_SYMLINK, K_LINK, K_FSYNC, K_FSYNCDIR, K_FALLOCATE,
    K_COUNT
};
static const char* kKindNames[K_COUNT] = {
    "getattr", "readdir", "opendir", "getxattr", "listxattr", "open", "read", "statfs", "readlink", "access",
    "flush", "release", "releasedir",
    "setxattr", "removexattr", "create", "mknod", "mkdir", "unlink", "rmdir", "rename", "write", "truncate",
    "utimens", "chmod", "chown", "symlink", "link", "fsync", "fsyncdir", "fallocate"};
#define FIRST_WRITE K_SETXATTR

struct Settings {
    double lookupMs, listMs, writeMs, chmodMs, syncMs, readMbps, writeMbps, slowMs, scale;
    long listBlock;
    char* eioRead[MAX_LIST];
    int eioReads;
    char* eioList[MAX_LIST];
    int eioLists;
    long long eioFromOp, enospcAfter, pullAtOp, pullAtCount, pullAfterMs;
    int pullAtKind;
    int erofs, pullUnmount;
    long long pullAtChange, torn, failAtCount;
    int failAtKind, failLanded, tornZeros;
};

static struct Settings settings = {.lookupMs = 0.6, .listMs = 0.6, .writeMs = 7, .chmodMs = 0, .syncMs = 7, .readMbps = 20,
                                   .writeMbps = 10, .scale = 1, .listBlock = 64, .enospcAfter = -1, .pullAtKind = -1,
                                   .torn = -1, .failAtKind = -1};
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char* backing;
static char* mountpoint;
static char* controlPath;
static char* countersPath;
static char* drivePath;
static long long calls[K_COUNT], failed[K_COUNT], bytesRead, bytesWritten, totalCalls, kindCalls[K_COUNT], changes;
static FILE* changeLog;
static double chargedMs, chargedByKind[K_COUNT];
static int pulled;
static struct timespec started;
static struct fuse* current;
static volatile sig_atomic_t dumpAsked, quitAsked, plugAsked;
static int plugged = 1;  // the mount is there
static int vanishing;    // pulled with the mount, which a thread is about to take away

// ---- user.DOSATTRIB values seen: path -> value (or known absent) ----
struct Seen {
    char* path;
    char value[64];
    int length;  // -1: no such attribute
    struct Seen* next;
};
#define SEEN_BUCKETS 65536
static struct Seen* seen[SEEN_BUCKETS];

static unsigned Hash(const char* s) {
    unsigned h = 2166136261u;
    while (*s) h = (h ^ (unsigned char)*s++) * 16777619u;
    return h % SEEN_BUCKETS;
}

static struct Seen* FindSeen(const char* path) {
    for (struct Seen* s = seen[Hash(path)]; s; s = s->next)
        if (!strcmp(s->path, path)) return s;
    return NULL;
}

static void Remember(const char* path, const char* value, int length) {
    if (length > (int)sizeof seen[0]->value) return;
    struct Seen* s = FindSeen(path);
    if (!s) {
        s = calloc(1, sizeof *s);
        s->path = strdup(path);
        unsigned h = Hash(path);
        s->next = seen[h];
        seen[h] = s;
    }
    s->length = length;
    if (length > 0) memcpy(s->value, value, (size_t)length);
}

// A rename or removal makes what was seen under the old name (and below it) stale.
static void Forget(const char* path) {
    size_t n = strlen(path);
    for (int i = 0; i < SEEN_BUCKETS; ++i)
        for (struct Seen** s = &seen[i]; *s;) {
            if (!strncmp((*s)->path, path, n) && ((*s)->path[n] == '\0' || (*s)->path[n] == '/')) {
                struct Seen* gone = *s;
                *s = gone->next;
                free(gone->path);
                free(gone);
            } else {
                s = &(*s)->next;
            }
        }
}

// A stick just plugged in: nothing of it in any cache, the kernel's or ours.
static void ForgetAll(void) {
    for (int i = 0; i < SEEN_BUCKETS; ++i)
        while (seen[i]) {
            struct Seen* gone = seen[i];
            seen[i] = gone->next;
            free(gone->path);
            free(gone);
        }
}

static void Cold(void) {
    pthread_mutex_lock(&lock);
    ForgetAll();
    pthread_mutex_unlock(&lock);
    sync();
    // Unused dentries and inodes, the FUSE ones with them, and their pages.
    FILE* out = fopen("/proc/sys/vm/drop_caches", "w");
    if (out) {
        fputs("3", out);
        fclose(out);
    }
}

// ---- the latency model and the faults ----

static double MsSinceStart(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - started.tv_sec) * 1000.0 + (now.tv_nsec - started.tv_nsec) / 1e6;
}

static __thread int currentKind;

static void Wait(double ms) {
    ms = ms * settings.scale + settings.slowMs;
    if (ms <= 0) return;
    pthread_mutex_lock(&lock);
    chargedMs += ms;
    chargedByKind[currentKind] += ms;
    pthread_mutex_unlock(&lock);
    struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000.0) * 1e6)};
    while (nanosleep(&t, &t) && errno == EINTR) {
    }
}

static void Pull(void);
static void LandedYetFailed(const char* path, const char* to);

static int IsChange(enum Kind kind) { return kind >= FIRST_WRITE && kind != K_FSYNC && kind != K_FSYNCDIR; }

// What a change call that passes its fault checks does: all of it and answer, land
// (all of it, or a write's first `landing` bytes) and fail with EIO, or nothing.
#define LANDS_THEN_FAILS 1

static __thread long long landing;  // for LANDS_THEN_FAILS: the bytes of a write that land

// Counts a call and says whether it fails: 0, the negative errno it fails with, or
// LANDS_THEN_FAILS for a change that is made (in part: `landing`) before it fails.
static int Decide(enum Kind kind, const char* path, const char* to) {
    currentKind = kind;
    pthread_mutex_lock(&lock);
    ++calls[kind];
    ++totalCalls;
    ++kindCalls[kind];
    const int change = IsChange(kind);
    if (change) ++changes;
    int wasPulled = pulled;
    if (!pulled && ((settings.pullAtOp > 0 && totalCalls >= settings.pullAtOp) ||
                    (settings.pullAtKind == (int)kind && kindCalls[kind] >= settings.pullAtCount) ||
                    (change && settings.pullAtChange > 0 && changes >= settings.pullAtChange) ||
                    (settings.pullAfterMs > 0 && MsSinceStart() >= settings.pullAfterMs)))
        Pull();
    int error = 0;
    if (pulled) {
        // The change in flight when the stick went may land, whole or in part.
        error = !wasPulled && change && settings.torn >= 0 ? LANDS_THEN_FAILS : -EIO;
        landing = settings.torn;
    } else if (settings.failAtKind == (int)kind && kindCalls[kind] == settings.failAtCount) {
        error = settings.failLanded && change ? LANDS_THEN_FAILS : -EIO;
        landing = LLONG_MAX;
    } else if (settings.eioFromOp > 0 && totalCalls >= settings.eioFromOp)
        error = -EIO;
    else if (settings.erofs && change)
        error = -EROFS;
    if (error) ++failed[kind];
    if (error == LANDS_THEN_FAILS) LandedYetFailed(path, to);
    if (change && changeLog && (!wasPulled || error == LANDS_THEN_FAILS)) {
        fprintf(changeLog, "%lld %s %s%s%s%s\n", changes, kKindNames[kind], path ? path : "?", to ? " -> " : "",
                to ? to : "", !error ? "" : pulled ? (error == LANDS_THEN_FAILS ? " torn" : " pulled") : " failed");
        fflush(changeLog);
    }
    pthread_mutex_unlock(&lock);
    return error;
}

static int Enter(enum Kind kind) { return Decide(kind, NULL, NULL); }

// The kernel keeps what a call that failed did not change: after a change that landed
// yet failed, its entries, attributes and the listings of its folders are dropped, as a
// stick plugged in again (or still answering) would show them. Not from inside the call,
// which holds the folders the kernel must lock for it: a thread does it once it has ended.
struct Stale {
    char* paths[4];
};

static void* DropStale(void* data) {
    struct Stale* stale = data;
    // At once (what a rename changed waits for the folders it holds), and again once a
    // call that holds no folder has surely ended.
    for (int round = 0; round < 2; ++round) {
        pthread_mutex_lock(&lock);
        struct fuse* f = current;
        pthread_mutex_unlock(&lock);
        for (int i = 0; i < 4; ++i)
            if (stale->paths[i] && f) fuse_invalidate_path(f, stale->paths[i]);
        usleep(20000);
    }
    for (int i = 0; i < 4; ++i) free(stale->paths[i]);
    free(stale);
    return NULL;
}

static char* ParentPath(const char* path) {
    char* parent = strdup(path);
    char* slash = strrchr(parent, '/');
    if (slash == parent) slash[1] = '\0';
    else if (slash) *slash = '\0';
    return parent;
}

static void LandedYetFailed(const char* path, const char* to) {
    struct Stale* stale = calloc(1, sizeof *stale);
    if (!stale) return;
    if (path) stale->paths[0] = strdup(path), stale->paths[1] = ParentPath(path);
    if (to && to[0] == '/') stale->paths[2] = strdup(to), stale->paths[3] = ParentPath(to);
    pthread_t thread;
    if (pthread_create(&thread, NULL, DropStale, stale) == 0) pthread_detach(thread);
}

// The answer of a change that was made (or made in part) when its decision says it fails.
static int Answer(int decision, int result) { return decision == LANDS_THEN_FAILS ? -EIO : result; }

static int Fail(enum Kind kind, int error) {
    pthread_mutex_lock(&lock);
    ++failed[kind];
    pthread_mutex_unlock(&lock);
    return error;
}

static int Listed(char* const* list, int n, const char* path) {
    for (int i = 0; i < n; ++i)
        if (!strcmp(list[i], path)) return 1;
    return 0;
}

// Room for `bytes` more, under --enospc-after.
static int Room(long long bytes) {
    pthread_mutex_lock(&lock);
    int ok = settings.enospcAfter < 0 || bytes <= settings.enospcAfter;
    if (ok && settings.enospcAfter >= 0) settings.enospcAfter -= bytes;
    pthread_mutex_unlock(&lock);
    return ok;
}

static char* Real(const char* path) {
    char* real;
    if (asprintf(&real, "%s%s", backing, path) < 0) return NULL;
    return real;
}

#define REAL(var, path)          \
    char* var = Real(path);      \
    if (!var) return -ENOMEM;

static int Errno(void) { return -errno; }

// ---- operations ----

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 0;
    cfg->entry_timeout = 3600;
    cfg->attr_timeout = 3600;
    cfg->negative_timeout = 0;  // Wine asks a name before creating it: a cached "absent" would go stale
    cfg->kernel_cache = 1;
    cfg->nullpath_ok = 0;
    current = fuse_get_context()->fuse;
    return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    int e = Enter(K_GETATTR);
    if (e) return e;
    Wait(settings.lookupMs);
    REAL(real, path);
    int r = lstat(real, st) ? Errno() : 0;
    free(real);
    return r;
}

static int Access(const char* path, int mask) {
    int e = Enter(K_ACCESS);
    if (e) return e;
    REAL(real, path);
    int r = access(real, mask) ? Errno() : 0;
    free(real);
    return r;
}

static int ReadLink(const char* path, char* buf, size_t size) {
    int e = Enter(K_READLINK);
    if (e) return e;
    Wait(settings.lookupMs);
    REAL(real, path);
    ssize_t n = readlink(real, buf, size - 1);
    free(real);
    if (n < 0) return Errno();
    buf[n] = '\0';
    return 0;
}

static int OpenDir(const char* path, struct fuse_file_info* fi) {
    int e = Enter(K_OPENDIR);
    if (e) return e;
    if (Listed(settings.eioList, settings.eioLists, path)) return Fail(K_OPENDIR, -EIO);
    REAL(real, path);
    DIR* dir = opendir(real);
    free(real);
    if (!dir) return Errno();
    fi->fh = (uint64_t)(uintptr_t)dir;
    fi->cache_readdir = 1;
    fi->keep_cache = 1;
    return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
    (void)offset;
    int e = Enter(K_READDIR);
    if (e) return e;
    if (Listed(settings.eioList, settings.eioLists, path)) return Fail(K_READDIR, -EIO);
    DIR* dir = (DIR*)(uintptr_t)fi->fh;
    rewinddir(dir);
    long entries = 0;
    size_t pathLength = strlen(path);
    struct dirent* d;
    while ((d = readdir(dir))) {
        struct stat st;
        memset(&st, 0, sizeof st);
        int plus = 0;
        if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) plus = FUSE_FILL_DIR_PLUS;
        else {
            st.st_ino = d->d_ino;
            st.st_mode = (mode_t)d->d_type << 12;
        }
        // What the listing's block held: the attributes of each entry, DOS ones included.
        if (strcmp(d->d_name, ".") && strcmp(d->d_name, "..")) {
            char child[PATH_MAX], realChild[PATH_MAX], value[64];
            snprintf(child, sizeof child, "%s%s%s", path, pathLength > 1 ? "/" : "", d->d_name);
            snprintf(realChild, sizeof realChild, "%s%s", backing, child);
            ssize_t n = lgetxattr(realChild, "user.DOSATTRIB", value, sizeof value);
            pthread_mutex_lock(&lock);
            Remember(child, value, n < 0 ? -1 : (int)n);
            pthread_mutex_unlock(&lock);
            ++entries;
        }
        if (filler(buf, d->d_name, &st, 0, (enum fuse_fill_dir_flags)(plus & (flags & FUSE_READDIR_PLUS ? ~0 : 0))))
            break;
    }
    Wait(settings.listMs * (double)((entries + settings.listBlock - 1) / settings.listBlock + (entries == 0)));
    return 0;
}

static int ReleaseDir(const char* path, struct fuse_file_info* fi) {
    (void)path;
    Enter(K_RELEASEDIR);
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static int MkNod(const char* path, mode_t mode, dev_t rdev) {
    int e = Decide(K_MKNOD, path, NULL);
    if (e < 0) return e;
    if (!Room(512)) return Fail(K_MKNOD, -ENOSPC);
    Wait(settings.writeMs);
    REAL(real, path);
    int r = mknod(real, mode, rdev) ? Errno() : 0;
    free(real);
    return Answer(e, r);
}

static int MkDir(const char* path, mode_t mode) {
    int e = Decide(K_MKDIR, path, NULL);
    if (e < 0) return e;
    if (!Room(4096)) return Fail(K_MKDIR, -ENOSPC);
    Wait(settings.writeMs);
    REAL(real, path);
    int r = mkdir(real, mode) ? Errno() : 0;
    free(real);
    return Answer(e, r);
}

static int Unlink(const char* path) {
    int e = Decide(K_UNLINK, path, NULL);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(real, path);
    int r = unlink(real) ? Errno() : 0;
    free(real);
    pthread_mutex_lock(&lock);
    Forget(path);
    pthread_mutex_unlock(&lock);
    return Answer(e, r);
}

static int RmDir(const char* path) {
    int e = Decide(K_RMDIR, path, NULL);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(real, path);
    int r = rmdir(real) ? Errno() : 0;
    free(real);
    pthread_mutex_lock(&lock);
    Forget(path);
    pthread_mutex_unlock(&lock);
    return Answer(e, r);
}

static int SymLink(const char* from, const char* to) {
    int e = Decide(K_SYMLINK, to, from);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(real, to);
    int r = symlink(from, real) ? Errno() : 0;
    free(real);
    return Answer(e, r);
}

static int Link(const char* from, const char* to) {
    int e = Decide(K_LINK, from, to);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(realFrom, from);
    char* realTo = Real(to);
    int r = link(realFrom, realTo) ? Errno() : 0;
    free(realFrom);
    free(realTo);
    return Answer(e, r);
}

static int Rename(const char* from, const char* to, unsigned int flags) {
    int e = Decide(K_RENAME, from, to);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(realFrom, from);
    char* realTo = Real(to);
    int r = syscall(SYS_renameat2, AT_FDCWD, realFrom, AT_FDCWD, realTo, flags) ? Errno() : 0;
    free(realFrom);
    free(realTo);
    pthread_mutex_lock(&lock);
    Forget(from);
    Forget(to);
    pthread_mutex_unlock(&lock);
    // A rename that landed fails with EINTR: the one answer after which the kernel drops
    // both names from its cache (who knows whether it took place), as a stick plugged in
    // again shows them; the program sees a failed call either way.
    return e == LANDS_THEN_FAILS && !r ? -EINTR : r;
}

static int ChMod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    (void)fi;
    int e = Decide(K_CHMOD, path, NULL);
    if (e < 0) return e;
    Wait(settings.chmodMs);
    REAL(real, path);
    int r = chmod(real, mode) ? Errno() : 0;
    free(real);
    return Answer(e, r);
}

static int ChOwn(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    (void)fi;
    int e = Decide(K_CHOWN, path, NULL);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(real, path);
    int r = lchown(real, uid, gid) ? Errno() : 0;
    free(real);
    return Answer(e, r);
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    int e = Decide(K_TRUNCATE, path, NULL);
    if (e < 0) return e;
    Wait(settings.writeMs);
    int r;
    if (fi) {
        r = ftruncate((int)fi->fh, size) ? Errno() : 0;
    } else {
        REAL(real, path);
        r = truncate(real, size) ? Errno() : 0;
        free(real);
    }
    return Answer(e, r);
}

static int UTimeNs(const char* path, const struct timespec ts[2], struct fuse_file_info* fi) {
    int e = Decide(K_UTIMENS, path, NULL);
    if (e < 0) return e;
    Wait(settings.writeMs);
    int r;
    if (fi) {
        r = futimens((int)fi->fh, ts) ? Errno() : 0;
    } else {
        REAL(real, path);
        r = utimensat(AT_FDCWD, real, ts, AT_SYMLINK_NOFOLLOW) ? Errno() : 0;
        free(real);
    }
    return Answer(e, r);
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    int e = Decide(K_CREATE, path, NULL);
    if (e < 0) return e;
    if (!Room(512)) return Fail(K_CREATE, -ENOSPC);
    Wait(settings.writeMs);
    REAL(real, path);
    int fd = open(real, fi->flags, mode);
    free(real);
    if (fd < 0) return Errno();
    if (e == LANDS_THEN_FAILS) {
        close(fd);
        return -EIO;
    }
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
    int e = Enter(K_OPEN);
    if (e) return e;
    if (settings.erofs && (fi->flags & O_ACCMODE) != O_RDONLY) return Fail(K_OPEN, -EROFS);
    REAL(real, path);
    int fd = open(real, fi->flags);
    free(real);
    if (fd < 0) return Errno();
    fi->fh = (uint64_t)fd;
    fi->keep_cache = 1;
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    int e = Enter(K_READ);
    if (e) return e;
    if (Listed(settings.eioRead, settings.eioReads, path)) return Fail(K_READ, -EIO);
    ssize_t n = pread((int)fi->fh, buf, size, offset);
    if (n < 0) return Errno();
    Wait(settings.lookupMs + (double)n / (settings.readMbps * 1e6) * 1000.0);
    pthread_mutex_lock(&lock);
    bytesRead += n;
    pthread_mutex_unlock(&lock);
    return (int)n;
}

static int Write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    int e = Decide(K_WRITE, path, NULL);
    if (e < 0) return e;
    if (!Room((long long)size)) return Fail(K_WRITE, -ENOSPC);
    Wait(settings.writeMs + (double)size / (settings.writeMbps * 1e6) * 1000.0);
    if (e == LANDS_THEN_FAILS) {
        // A torn write: its head lands, and with --torn-zeros zeros up to its length.
        size_t head = landing < (long long)size ? (size_t)landing : size;
        if (pwrite((int)fi->fh, buf, head, offset) < 0) return -EIO;
        if (settings.tornZeros && head < size) {
            char* zeros = calloc(1, size - head);
            if (zeros && pwrite((int)fi->fh, zeros, size - head, offset + (off_t)head) < 0) {
            }
            free(zeros);
        }
        return -EIO;
    }
    ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    if (n < 0) return Errno();
    pthread_mutex_lock(&lock);
    bytesWritten += n;
    pthread_mutex_unlock(&lock);
    return (int)n;
}

static int StatFs(const char* path, struct statvfs* st) {
    int e = Enter(K_STATFS);
    if (e) return e;
    REAL(real, path);
    int r = statvfs(real, st) ? Errno() : 0;
    free(real);
    if (!r && settings.enospcAfter >= 0) {
        st->f_bavail = st->f_bfree = (fsblkcnt_t)(settings.enospcAfter / (long long)st->f_bsize);
    }
    if (!r && settings.erofs) st->f_flag |= ST_RDONLY;
    return r;
}

static int Flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    Enter(K_FLUSH);
    return 0;
}

static int Release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    Enter(K_RELEASE);
    close((int)fi->fh);
    return 0;
}

static int FSync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    int e = Enter(K_FSYNC);
    if (e) return e;
    Wait(settings.syncMs);
    return (datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh)) ? Errno() : 0;
}

static int FSyncDir(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    (void)datasync;
    (void)fi;
    int e = Enter(K_FSYNCDIR);
    if (e) return e;
    Wait(settings.syncMs);
    return 0;
}

static int FAllocate(const char* path, int mode, off_t offset, off_t length, struct fuse_file_info* fi) {
    (void)path;
    int e = Decide(K_FALLOCATE, path, NULL);
    if (e < 0) return e;
    if (!Room((long long)length)) return Fail(K_FALLOCATE, -ENOSPC);
    Wait(settings.writeMs);
    return Answer(e, fallocate((int)fi->fh, mode, offset, length) ? Errno() : 0);
}

static int SetXAttr(const char* path, const char* name, const char* value, size_t size, int flags) {
    int e = Decide(K_SETXATTR, path, name);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(real, path);
    int r = lsetxattr(real, name, value, size, flags) ? Errno() : 0;
    free(real);
    if (!r && !strcmp(name, "user.DOSATTRIB")) {
        pthread_mutex_lock(&lock);
        Remember(path, value, (int)size);
        pthread_mutex_unlock(&lock);
    }
    return Answer(e, r);
}

static int GetXAttr(const char* path, const char* name, char* value, size_t size) {
    int e = Enter(K_GETXATTR);
    if (e) return e;
    if (!strcmp(name, "user.DOSATTRIB")) {
        pthread_mutex_lock(&lock);
        struct Seen* s = FindSeen(path);
        int known = s != NULL, length = s ? s->length : 0;
        char copy[64];
        if (s && length > 0) memcpy(copy, s->value, (size_t)length);
        pthread_mutex_unlock(&lock);
        if (known) {
            if (length < 0) return -ENODATA;
            if (size == 0) return length;
            if ((size_t)length > size) return -ERANGE;
            memcpy(value, copy, (size_t)length);
            return length;
        }
    }
    Wait(settings.lookupMs);
    REAL(real, path);
    ssize_t n = lgetxattr(real, name, value, size);
    int error = n < 0 ? errno : 0;
    free(real);
    if (!strcmp(name, "user.DOSATTRIB") && size > 0 && (n >= 0 || error == ENODATA)) {
        pthread_mutex_lock(&lock);
        Remember(path, value, n < 0 ? -1 : (int)n);
        pthread_mutex_unlock(&lock);
    }
    return n < 0 ? -error : (int)n;
}

static int ListXAttr(const char* path, char* list, size_t size) {
    int e = Enter(K_LISTXATTR);
    if (e) return e;
    Wait(settings.lookupMs);
    REAL(real, path);
    ssize_t n = llistxattr(real, list, size);
    free(real);
    return n < 0 ? Errno() : (int)n;
}

static int RemoveXAttr(const char* path, const char* name) {
    int e = Decide(K_REMOVEXATTR, path, name);
    if (e < 0) return e;
    Wait(settings.writeMs);
    REAL(real, path);
    int r = lremovexattr(real, name) ? Errno() : 0;
    free(real);
    if (!r && !strcmp(name, "user.DOSATTRIB")) {
        pthread_mutex_lock(&lock);
        Remember(path, NULL, -1);
        pthread_mutex_unlock(&lock);
    }
    return Answer(e, r);
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .access = Access,
    .readlink = ReadLink,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .mknod = MkNod,
    .mkdir = MkDir,
    .symlink = SymLink,
    .unlink = Unlink,
    .rmdir = RmDir,
    .rename = Rename,
    .link = Link,
    .chmod = ChMod,
    .chown = ChOwn,
    .truncate = Truncate,
    .utimens = UTimeNs,
    .create = Create,
    .open = Open,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .flush = Flush,
    .release = Release,
    .fsync = FSync,
    .fsyncdir = FSyncDir,
    .fallocate = FAllocate,
    .setxattr = SetXAttr,
    .getxattr = GetXAttr,
    .listxattr = ListXAttr,
    .removexattr = RemoveXAttr,
};

// ---- counters ----

static void DumpCounters(void) {
    if (!countersPath) return;
    char temporary[PATH_MAX];
    snprintf(temporary, sizeof temporary, "%s.tmp", countersPath);
    FILE* out = fopen(temporary, "w");
    if (!out) return;
    pthread_mutex_lock(&lock);
    long long reads = calls[K_READ], lookups = calls[K_GETATTR], listings = calls[K_READDIR], writes = 0;
    for (int k = FIRST_WRITE; k < K_COUNT; ++k) writes += calls[k];
    fprintf(out, "{\"calls\": %lld, \"lookups\": %lld, \"listings\": %lld, \"reads\": %lld, \"writes\": %lld,\n",
            totalCalls, lookups, listings, reads, writes);
    fprintf(out, " \"bytes_read\": %lld, \"bytes_written\": %lld, \"charged_ms\": %.1f, \"pulled_out\": %s,\n",
            bytesRead, bytesWritten, chargedMs, pulled ? "true" : "false");
    fprintf(out, " \"by_kind\": {");
    for (int k = 0; k < K_COUNT; ++k) fprintf(out, "%s\"%s\": %lld", k ? ", " : "", kKindNames[k], calls[k]);
    fprintf(out, "},\n \"charged_ms_by_kind\": {");
    for (int k = 0; k < K_COUNT; ++k) fprintf(out, "%s\"%s\": %.0f", k ? ", " : "", kKindNames[k], chargedByKind[k]);
    fprintf(out, "},\n \"failed\": {");
    for (int k = 0; k < K_COUNT; ++k) fprintf(out, "%s\"%s\": %lld", k ? ", " : "", kKindNames[k], failed[k]);
    fprintf(out, "}}\n");
    pthread_mutex_unlock(&lock);
    fclose(out);
    rename(temporary, countersPath);
}

static void ResetCounters(void) {
    pthread_mutex_lock(&lock);
    memset(calls, 0, sizeof calls);
    memset(failed, 0, sizeof failed);
    memset(kindCalls, 0, sizeof kindCalls);
    memset(chargedByKind, 0, sizeof chargedByKind);
    bytesRead = bytesWritten = totalCalls = changes = 0;
    chargedMs = 0;
    pthread_mutex_unlock(&lock);
}

// ---- options, given on the command line or as control lines ----

static int KindOf(const char* name) {
    for (int k = 0; k < K_COUNT; ++k)
        if (!strcmp(kKindNames[k], name)) return k;
    return -1;
}

static void Unmount(int vanish);

// One option without its "--": "write-ms=7", "erofs", "pull-at=rename:3". 0 when known.
static int Apply(const char* option) {
    char name[64];
    const char* equals = strchr(option, '=');
    size_t n = equals ? (size_t)(equals - option) : strlen(option);
    if (n >= sizeof name) return -1;
    memcpy(name, option, n);
    name[n] = '\0';
    const char* value = equals ? equals + 1 : "";
    struct {
        const char* name;
        double* target;
    } numbers[] = {{"lookup-ms", &settings.lookupMs}, {"list-ms", &settings.listMs},     {"write-ms", &settings.writeMs}, {"chmod-ms", &settings.chmodMs},
                   {"sync-ms", &settings.syncMs},     {"read-mbps", &settings.readMbps}, {"write-mbps", &settings.writeMbps},
                   {"slow-ms", &settings.slowMs},     {"scale", &settings.scale}};
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i)
        if (!strcmp(name, numbers[i].name)) {
            *numbers[i].target = atof(value);
            return 0;
        }
    pthread_mutex_lock(&lock);
    int known = 0;
    if (!strcmp(name, "list-block")) {
        settings.listBlock = atol(value) > 0 ? atol(value) : 1;
    } else if (!strcmp(name, "eio-read") && settings.eioReads < MAX_LIST) {
        settings.eioRead[settings.eioReads++] = strdup(value);
    } else if (!strcmp(name, "eio-list") && settings.eioLists < MAX_LIST) {
        settings.eioList[settings.eioLists++] = strdup(value);
    } else if (!strcmp(name, "eio-from-op")) {
        settings.eioFromOp = totalCalls + atoll(value);
    } else if (!strcmp(name, "enospc-after")) {
        settings.enospcAfter = atoll(value);
    } else if (!strcmp(name, "erofs")) {
        settings.erofs = strcmp(value, "0") != 0;
    } else if (!strcmp(name, "pull-at-op")) {
        settings.pullAtOp = totalCalls + atoll(value);
    } else if (!strcmp(name, "pull-at")) {
        char kind[32] = "";
        long long count = 1;
        if (sscanf(value, "%31[^:]:%lld", kind, &count) < 1 || KindOf(kind) < 0) known = -1;
        else {
            settings.pullAtKind = KindOf(kind);
            settings.pullAtCount = kindCalls[settings.pullAtKind] + count;
        }
    } else if (!strcmp(name, "pull-at-change")) {
        settings.pullAtChange = changes + atoll(value);
    } else if (!strcmp(name, "torn")) {
        settings.torn = atoll(value);
    } else if (!strcmp(name, "torn-zeros")) {
        settings.tornZeros = strcmp(value, "0") != 0;
    } else if (!strcmp(name, "fail-at")) {
        char kind[32] = "", landed[16] = "";
        long long count = 1;
        if (sscanf(value, "%31[^:]:%lld:%15s", kind, &count, landed) < 1 || KindOf(kind) < 0) known = -1;
        else {
            settings.failAtKind = KindOf(kind);
            settings.failAtCount = kindCalls[settings.failAtKind] + count;
            settings.failLanded = !strcmp(landed, "landed");
        }
    } else if (!strcmp(name, "log")) {
        if (changeLog) fclose(changeLog);
        changeLog = value[0] ? fopen(value, "w") : NULL;
    } else if (!strcmp(name, "pull-after-ms")) {
        settings.pullAfterMs = (long long)MsSinceStart() + atoll(value);
    } else if (!strcmp(name, "pull-unmount")) {
        settings.pullUnmount = 1;
    } else if (!strcmp(name, "pull")) {
        Pull();
    } else if (!strcmp(name, "clear")) {
        // Every fault off; the costs stay as they are.
        for (int i = 0; i < settings.eioReads; ++i) free(settings.eioRead[i]);
        for (int i = 0; i < settings.eioLists; ++i) free(settings.eioList[i]);
        settings.eioReads = settings.eioLists = 0;
        settings.eioFromOp = settings.pullAtOp = settings.pullAfterMs = settings.pullAtChange = 0;
        settings.torn = -1;
        settings.tornZeros = 0;
        settings.failAtKind = -1;
        settings.enospcAfter = -1;
        settings.pullAtKind = -1;
        settings.erofs = settings.pullUnmount = 0;
    } else {
        known = -1;
    }
    pthread_mutex_unlock(&lock);
    return known;
}

static void* Vanish(void* unused) {
    (void)unused;
    Unmount(1);
    return NULL;
}

static void Pull(void) {
    pulled = 1;
    if (settings.pullUnmount) {
        vanishing = 1;
        // Not from inside a call: the unmount waits for the call to end.
        pthread_t thread;
        pthread_create(&thread, NULL, Vanish, NULL);
        pthread_detach(thread);
    }
}

static void Unmount(int vanish) {
    pthread_mutex_lock(&lock);
    int wasPlugged = plugged;
    plugged = 0;
    pthread_mutex_unlock(&lock);
    if (!wasPlugged) return;
    if (vanish && drivePath) unlink(drivePath);
    // Lazily, as root may, then the connection aborted: what Wine holds open would
    // otherwise keep the stick answering through its open handles.
    struct stat st;
    int known = stat(mountpoint, &st) == 0;
    char* command;
    if (asprintf(&command, "fusermount3 -u -z '%s' 2>/dev/null || umount -l '%s'", mountpoint, mountpoint) > 0) {
        if (system(command)) {
        }
        free(command);
    }
    if (known) {
        char abortPath[128];
        snprintf(abortPath, sizeof abortPath, "/sys/fs/fuse/connections/%u/abort", minor(st.st_dev));
        FILE* out = fopen(abortPath, "w");
        if (out) {
            fputs("1", out);
            fclose(out);
        }
    }
    // Gone as a drive whose device vanished: Wine's letter then leads nowhere.
    if (vanish) rmdir(mountpoint);
}

static void ReadControl(void) {
    FILE* in = fopen(controlPath, "r");
    if (!in) return;
    char line[PATH_MAX + 64];
    int plug = 0;
    while (fgets(line, sizeof line, in)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (!line[0] || line[0] == '#') continue;
        if (!strcmp(line, "dump")) DumpCounters();
        else if (!strcmp(line, "reset")) ResetCounters();
        else if (!strcmp(line, "cold")) Cold();
        else if (!strcmp(line, "quit")) quitAsked = 1;
        else if (!strcmp(line, "plug")) plug = 1;
        else if (Apply(line)) fprintf(stderr, "zentavo-stick: unknown control line: %s\n", line);
    }
    fclose(in);
    if (plug) {
        pthread_mutex_lock(&lock);
        // A plug that comes before the thread has taken the mount away still brings it back.
        if (!plugged || vanishing) plugAsked = 1;
        // Back as it was; a stick still to be taken away stays pulled until mounted again.
        if (!vanishing) pulled = 0;
        settings.pullAtOp = settings.pullAfterMs = settings.pullAtChange = 0;
        settings.pullAtKind = -1;
        settings.pullUnmount = 0;
        pthread_mutex_unlock(&lock);
    }
    unlink(controlPath);
}

static void* Control(void* unused) {
    (void)unused;
    for (;;) {
        if (controlPath) ReadControl();
        if (dumpAsked) {
            dumpAsked = 0;
            DumpCounters();
        }
        pthread_mutex_lock(&lock);
        if (!pulled && settings.pullAfterMs > 0 && MsSinceStart() >= settings.pullAfterMs) Pull();
        pthread_mutex_unlock(&lock);
        if (quitAsked) {
            pthread_mutex_lock(&lock);
            struct fuse* f = current;
            pthread_mutex_unlock(&lock);
            if (f) {
                Unmount(0);
                fuse_exit(f);
            }
        }
        usleep(10000);
    }
    return NULL;
}

static void OnSignal(int signal) {
    if (signal == SIGUSR1) dumpAsked = 1;
    else quitAsked = 1;
}

int main(int argc, char** argv) {
    clock_gettime(CLOCK_MONOTONIC, &started);
    char* pidPath = NULL;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!strncmp(a, "--control=", 10)) controlPath = strdup(a + 10);
        else if (!strncmp(a, "--counters=", 11)) countersPath = strdup(a + 11);
        else if (!strncmp(a, "--pid=", 6)) pidPath = strdup(a + 6);
        else if (!strncmp(a, "--drive=", 8)) drivePath = strdup(a + 8);
        else if (!strncmp(a, "--", 2)) {
            if (Apply(a + 2)) {
                fprintf(stderr, "zentavo-stick: unknown option %s\n", a);
                return 2;
            }
        } else if (positional == 0) {
            backing = realpath(a, NULL);
            ++positional;
        } else if (positional == 1) {
            mountpoint = realpath(a, NULL);
            ++positional;
        }
    }
    if (!backing || !mountpoint) {
        fprintf(stderr, "usage: zentavo-stick [OPTION...] BACKING MOUNTPOINT (both existing folders)\n");
        return 2;
    }
    if (pidPath) {
        FILE* out = fopen(pidPath, "w");
        if (out) {
            fprintf(out, "%d\n", (int)getpid());
            fclose(out);
        }
    }
    struct sigaction action = {0};
    action.sa_handler = OnSignal;
    sigaction(SIGUSR1, &action, NULL);

    // Single-threaded, as a stick serves one request at a time; the mount belongs to
    // root and Wine runs as root, so no allow_other is needed. A stick pulled out with
    // its mount comes back, mounted again, at "plug".
    pthread_t control;
    pthread_create(&control, NULL, Control, NULL);
    int result = 0;
    while (!quitAsked) {
        char* fuseArgv[] = {argv[0], "-o", "fsname=zentavo-stick", "-o", "default_permissions", NULL};
        struct fuse_args args = FUSE_ARGS_INIT(5, fuseArgv);
        mkdir(mountpoint, 0755);
        struct fuse* fuse = fuse_new(&args, &kOperations, sizeof kOperations, NULL);
        if (!fuse) return 1;
        if (fuse_mount(fuse, mountpoint)) {
            fprintf(stderr, "zentavo-stick: cannot mount on %s\n", mountpoint);
            return 1;
        }
        pthread_mutex_lock(&lock);
        current = fuse;
        plugged = 1;
        pulled = 0;
        vanishing = 0;
        pthread_mutex_unlock(&lock);
        if (drivePath) {
            // Put in place in one step: the letter leads either nowhere or to the mount.
            char temporary[PATH_MAX];
            snprintf(temporary, sizeof temporary, "%s.new", drivePath);
            unlink(temporary);
            if (symlink(mountpoint, temporary) || rename(temporary, drivePath))
                fprintf(stderr, "zentavo-stick: cannot link %s to the mount\n", drivePath);
        }
        // SIGTERM and SIGINT end the loop through libfuse's own handlers.
        fuse_set_signal_handlers(fuse_get_session(fuse));
        sigaction(SIGUSR1, &action, NULL);
        result = fuse_loop(fuse);
        DumpCounters();
        fuse_remove_signal_handlers(fuse_get_session(fuse));
        pthread_mutex_lock(&lock);
        int stillPlugged = plugged;
        plugged = 0;
        current = NULL;
        pthread_mutex_unlock(&lock);
        if (stillPlugged) {
            fuse_unmount(fuse);
            quitAsked = 1;  // ended by a signal or "quit"
        }
        fuse_destroy(fuse);
        while (!quitAsked && !plugAsked) usleep(10000);
        plugAsked = 0;
    }
    return result ? 1 : 0;
}
