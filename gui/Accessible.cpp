#include "gui/Accessible.h"

#include <oleacc.h>

#include <new>
#include <string>

#include "gui/SpeedButton.h"

namespace gui {

namespace {

// Every call goes to the system's object for the window, but for role, name, state
// and the default action of the window itself.
class ButtonAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to `standard` without an AddRef of its own; the last
    // Release gives it back.
    ButtonAccessible(HWND button, AccessibleRole role, IAccessible* standard)
        : button_(button), role_(role), standard_(standard) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
            *out = static_cast<IAccessible*>(this);
            // Each interface pointer handed out counts as a reference that the client must
            // release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        // Other interfaces are refused, not passed on to standard_: its pointer would lead the
        // client past this wrapper.
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            standard_->Release();
            delete this;
        }
        // `left` was taken before the delete, since references_ cannot be read once the object is
        // gone.
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return standard_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return standard_->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return standard_->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        return standard_->Invoke(id, riid, lcid, flags, params, result, exception, argError);
    }

    // IAccessible: what the button says of itself.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!IsSelf(child)) return standard_->get_accName(child, name);
        if (!name) return E_POINTER;
        *name = nullptr;
        if (!IsWindow(button_)) return E_FAIL;
        // No exception may reach the screen reader's side of the call.
        try {
            const std::wstring spoken = SpeedButton::SpokenName(WindowText(button_));
            *name = SysAllocStringLen(spoken.data(), static_cast<UINT>(spoken.size()));
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!IsSelf(child)) return standard_->get_accRole(child, role);
        if (!role) return E_POINTER;
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = role_ == AccessibleRole::PushButton ? ROLE_SYSTEM_PUSHBUTTON
                     : role_ == AccessibleRole::Link     ? ROLE_SYSTEM_LINK
                                                         : ROLE_SYSTEM_STATICTEXT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        const HRESULT hr = standard_->get_accState(child, state);
        if (!IsSelf(child) || FAILED(hr) || !state || state->vt != VT_I4 || role_ == AccessibleRole::Text) return hr;
        if (role_ == AccessibleRole::PushButton && IsWindow(button_) &&
            SendMessageW(button_, BM_GETCHECK, 0, 0) == BST_CHECKED)
            state->lVal |= STATE_SYSTEM_PRESSED;
        if (role_ == AccessibleRole::Link) state->lVal |= STATE_SYSTEM_LINKED;
        if (IsWindowEnabled(button_)) state->lVal |= STATE_SYSTEM_FOCUSABLE;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        if (!IsSelf(child) || role_ == AccessibleRole::Text) return standard_->get_accDefaultAction(child, action);
        if (!action) return E_POINTER;
        *action = SysAllocString(L"Presionar");
        return *action ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!IsSelf(child) || role_ == AccessibleRole::Text) return standard_->accDoDefaultAction(child);
        if (!IsWindow(button_) || !IsWindowEnabled(button_)) return E_FAIL;
        // Posted: the press may run a whole cleaning, and the caller is waiting.
        PostMessageW(button_, BM_CLICK, 0, 0);
        return S_OK;
    }

    // IAccessible: the rest is the window's.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return standard_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return standard_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return standard_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return standard_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return standard_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return standard_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return standard_->get_accFocus(focus); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        return standard_->get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return standard_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
        return standard_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return standard_->put_accName(child, name); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return standard_->put_accValue(child, value);
    }

private:
    // A VARIANT names the window itself by the integer CHILDID_SELF, which is 0; other numbers,
    // and other variant types, go to the standard object.
    static bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

    HWND button_;
    AccessibleRole role_;
    IAccessible* standard_;
    // Starts at 1 for the creator's own reference, which AnswerAccessibleObject drops after
    // handing the object out.
    LONG references_ = 1;
};

}  // namespace

bool AnswerAccessibleObject(HWND button, AccessibleRole role, Message& m) {
    // lParam is a DWORD object id, whatever the width of LPARAM.
    if (static_cast<DWORD>(m.lParam) != static_cast<DWORD>(OBJID_CLIENT)) return false;
    IAccessible* standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(button, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&standard))) ||
        !standard)
        return false;
    auto* object = new (std::nothrow) ButtonAccessible(button, role, standard);
    if (!object) {
        standard->Release();
        return false;
    }
    m.result = LresultFromObject(IID_IAccessible, m.wParam, static_cast<IAccessible*>(object));
    // LresultFromObject holds its own reference while the object travels to the caller.
    object->Release();
    // A negative result is a failure's HRESULT: the window's own object answers then.
    return m.result > 0;
}

}  // namespace gui
