/*
 * Keeps one asynchronous directory request pending per drive root and turns its completions into
 * reports. Keep opens the roots; a completion signals the watch's event, a system wait thread
 * posts the letter and serial to the window, and Take reads the buffer and asks again. A safe
 * removal runs through CloseForRemoval, then either ReopenAfterRemovalFailed or EndRemoved,
 * matched by the handle that was registered. The map has no lock: the wait thread reads only a
 * watch's Post, so the methods belong on the window's thread.
 */
#include "drives/RootWatch.h"

#include <dbt.h>

#include <algorithm>
#include <string>

namespace {

// Some hundreds of names per request; the next request is asked as soon as one is taken.
constexpr DWORD kBufferBytes = 16 * 1024;
constexpr DWORD kWatchedChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
// The changes a report carries at most: more are the overflow's business.
constexpr std::size_t kMaxChanges = 1024;

// Counts from 1, so the 0 that a closed watch carries matches no posted message. The counter is
// shared by the watches and unguarded, so it belongs to one thread.
LPARAM NextSerial() {
    static LPARAM serial = 0;
    return ++serial;
}

}  // namespace

struct RootWatches::Watch {
    struct Post {
        HWND window;
        UINT message;
        wchar_t letter;
        LPARAM serial;
    };

    Post post{};
    HANDLE dir = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    HANDLE wait = nullptr;
    HDEVNOTIFY notify = nullptr;
    // The handle `notify` names: still the key of a removal's outcome once it is closed.
    HANDLE notified = nullptr;
    bool closedForRemoval = false;
    OVERLAPPED overlapped{};
    // ReadDirectoryChangesW needs a DWORD-aligned buffer. The system writes here while a request
    // is pending, so the Watch must stay at one address; the map holds it by pointer.
    alignas(8) std::byte buffer[kBufferBytes];

    // Runs on a wait thread of the system: only the post, which never blocks.
    static VOID CALLBACK Completed(PVOID context, BOOLEAN) {
        const auto* p = static_cast<const Post*>(context);
        PostMessageW(p->window, p->message, p->letter, p->serial);
    }

    bool Ask() {
        overlapped = {};
        overlapped.hEvent = event;
        return ReadDirectoryChangesW(dir, buffer, kBufferBytes, FALSE, kWatchedChanges, nullptr, &overlapped, nullptr);
    }

    bool OpenHandle() {
        const std::wstring root = std::wstring(1, post.letter) + L":\\";
        dir = CreateFileW(root.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (dir == INVALID_HANDLE_VALUE) return false;
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // Set before the wait is registered, because the callback may run at once if the request
        // has already completed.
        post.serial = NextSerial();
        if (!event || !Ask() ||
            !RegisterWaitForSingleObject(&wait, event, Completed, &post, INFINITE, WT_EXECUTEINWAITTHREAD)) {
            CloseHandleOnly();
            return false;
        }
        return true;
    }

    void Register() {
        DEV_BROADCAST_HANDLE filter{};
        filter.dbch_size = sizeof filter;
        filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
        filter.dbch_handle = dir;
        notify = RegisterDeviceNotificationW(post.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        notified = dir;
    }

    void Unregister() {
        if (notify) UnregisterDeviceNotification(notify);
        notify = nullptr;
        notified = nullptr;
    }

    // Leaves `notify` and `notified` alone, so a removal can still be matched to this watch. The
    // wait goes first, then the request, then the handles they use. A second call finds nothing to
    // close.
    void CloseHandleOnly() {
        // Blocks until a callback under way is done, so `post` is not read after this.
        if (wait) UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
        wait = nullptr;
        if (dir != INVALID_HANDLE_VALUE) {
            // The buffer belongs to the request until it is over, cancelled or not.
            if (!HasOverlappedIoCompleted(&overlapped)) {
                // CancelIoEx only asks for the cancellation; the blocking GetOverlappedResult
                // waits until the system has let go of `overlapped` and `buffer`, which may be
                // freed or reused right after.
                CancelIoEx(dir, &overlapped);
                DWORD bytes;
                GetOverlappedResult(dir, &overlapped, &bytes, TRUE);
            }
            CloseHandle(dir);
        }
        dir = INVALID_HANDLE_VALUE;
        if (event) CloseHandle(event);
        event = nullptr;
        post.serial = 0;
    }

    bool IsOpen() const { return dir != INVALID_HANDLE_VALUE; }

    ~Watch() {
        CloseHandleOnly();
        Unregister();
    }
};

RootWatches::RootWatches(HWND window, UINT message) : window_(window), message_(message) {}

RootWatches::~RootWatches() = default;

void RootWatches::Keep(std::span<const wchar_t> letters) {
    std::erase_if(watches_, [&](const auto& entry) {
        return std::find(letters.begin(), letters.end(), entry.first) == letters.end();
    });
    for (const wchar_t letter : letters) {
        auto& watch = watches_[letter];
        if (!watch) {
            watch = std::make_unique<Watch>();
            watch->post = {window_, message_, letter, 0};
        }
        if (watch->IsOpen() || watch->closedForRemoval) continue;
        if (watch->OpenHandle()) watch->Register();
    }
    // A root that failed to open leaves no entry behind, so Count leaves it out and the next Keep
    // starts it afresh.
    std::erase_if(watches_, [](const auto& entry) { return !entry.second->IsOpen() && !entry.second->closedForRemoval; });
}

void RootWatches::End(wchar_t letter) { watches_.erase(letter); }

void RootWatches::Restart(wchar_t letter) {
    const auto it = watches_.find(letter);
    if (it == watches_.end() || !it->second->IsOpen()) return;
    Watch& watch = *it->second;
    watch.Unregister();
    // Closing the handle drops the changes the system gathered on it, and the new serial makes
    // Take refuse a message already posted for the old request.
    watch.CloseHandleOnly();
    if (watch.OpenHandle()) watch.Register();
    else watches_.erase(it);
}

std::optional<RootWatchReport> RootWatches::Take(WPARAM wParam, LPARAM lParam) {
    const auto it = watches_.find(static_cast<wchar_t>(wParam));
    if (it == watches_.end() || !it->second->IsOpen() || it->second->post.serial != lParam) return std::nullopt;
    Watch& watch = *it->second;
    RootWatchReport report{watch.post.letter, {}, false};
    DWORD bytes = 0;
    if (!GetOverlappedResult(watch.dir, &watch.overlapped, &bytes, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return std::nullopt;
        if (error != ERROR_NOTIFY_ENUM_DIR) {
            // The root cannot be watched any more (the medium went): the list's next
            // rebuild opens it again if it comes back.
            watches_.erase(it);
            return std::nullopt;
        }
        report.overflow = true;
    } else if (bytes == 0) {
        // Success with no bytes also means that the changes did not fit and were discarded.
        report.overflow = true;
    } else {
        // The 16384 bytes hold at most 1024 records, the smallest being 12 bytes of header and a
        // 2-byte name padded to 16, so kMaxChanges cuts off nothing. The names are copied before
        // Ask hands the buffer back to the system.
        report.changes = ParseRootChanges(std::span(watch.buffer, bytes), kMaxChanges);
    }
    if (!watch.Ask()) {
        watch.Unregister();
        watches_.erase(it);
    }
    return report;
}

// Compares with `notified` rather than `dir`, which is already INVALID_HANDLE_VALUE in a watch
// closed for removal.
RootWatches::Watch* RootWatches::Find(HANDLE handle) const {
    if (!handle) return nullptr;
    for (const auto& [letter, watch] : watches_)
        if (watch->notified == handle) return watch.get();
    return nullptr;
}

std::optional<wchar_t> RootWatches::CloseForRemoval(HANDLE handle) {
    Watch* watch = Find(handle);
    if (!watch) return std::nullopt;
    watch->CloseHandleOnly();
    // Makes Keep retain the entry without reopening the root, which would put a handle back in the
    // way of the removal.
    watch->closedForRemoval = true;
    return watch->post.letter;
}

std::optional<wchar_t> RootWatches::ReopenAfterRemovalFailed(HANDLE handle) {
    Watch* watch = Find(handle);
    if (!watch) return std::nullopt;
    const wchar_t letter = watch->post.letter;
    // The old registration has to go first, since Register overwrites `notify` and `notified`.
    watch->Unregister();
    watch->CloseHandleOnly();
    watch->closedForRemoval = false;
    if (watch->OpenHandle()) watch->Register();
    else watches_.erase(letter);
    return letter;
}

std::optional<wchar_t> RootWatches::EndRemoved(HANDLE handle) {
    Watch* watch = Find(handle);
    if (!watch) return std::nullopt;
    // Copied first because the erase destroys the watch.
    const wchar_t letter = watch->post.letter;
    watches_.erase(letter);
    return letter;
}

std::optional<wchar_t> RootWatches::LetterOf(HANDLE handle) const {
    const Watch* watch = Find(handle);
    if (!watch) return std::nullopt;
    return watch->post.letter;
}

bool RootWatches::Open(wchar_t letter) const {
    const auto it = watches_.find(letter);
    return it != watches_.end() && it->second->IsOpen();
}

HANDLE RootWatches::HandleOf(wchar_t letter) const {
    const auto it = watches_.find(letter);
    return it == watches_.end() ? nullptr : it->second->notified;
}
