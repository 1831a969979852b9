#include "detection/DigestPrefetch.h"

#include <system_error>

#include "volume/FolderListing.h"

namespace {

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

DigestPrefetch::DigestPrefetch(const ThreatCatalogue& catalogue) : catalogue_(catalogue) {
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread to be had: nothing is queued, and the walk reads every file itself.
        stopping_ = true;
    }
}

DigestPrefetch::~DigestPrefetch() { Stop(); }

void DigestPrefetch::Offer(const std::wstring& folderPath, const WIN32_FIND_DATAW& data) {
    const int64_t size = SizeOf(data);
    const unsigned kinds = DigestsNeeded(catalogue_, data.cFileName, data.dwFileAttributes, size);
    if (!kinds) return;
    std::wstring path = folderPath + data.cFileName;
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (!byPath_.try_emplace(path, candidates_.size()).second) return;
        candidates_.push_back({std::move(path), size, data.ftLastWriteTime, kinds});
        ++counts_.offered;
        // Under Wine a wake-up is a round trip to the wineserver; a worker that is busy
        // comes to the new candidate on its own.
        wake = workerWaiting_;
    }
    if (wake) offered_.notify_one();
}

std::string DigestPrefetch::DigestOf(const std::wstring& fullPath, int64_t size, const FILETIME& lastWrite) {
    return DigestsOf(fullPath, size, lastWrite, kMd5Bit).Md5Text();
}

FileDigests DigestPrefetch::DigestsOf(const std::wstring& fullPath, int64_t size, const FILETIME& lastWrite,
                                      unsigned kinds) {
    {
        std::unique_lock lock(mutex_);
        const auto found = byPath_.find(fullPath);
        if (found != byPath_.end()) {
            const size_t index = found->second;
            if (candidates_[index].size == size && SameTime(candidates_[index].lastWrite, lastWrite) &&
                (candidates_[index].kinds & kinds) == kinds) {
                // The worker is at most one file ahead of being done with it: waiting
                // costs less than reading it a second time.
                if (candidates_[index].state == State::Reading) ++counts_.waits;
                walkWaiting_ = true;
                finished_.wait(lock, [&] { return candidates_[index].state != State::Reading; });
                walkWaiting_ = false;
                Candidate& candidate = candidates_[index];
                if (candidate.state == State::Read) {
                    candidate.state = State::Dropped;
                    ++counts_.taken;
                    return candidate.digests;
                }
            }
            // Changed since the census, not reached yet or not readable then: the worker
            // leaves it alone from now on, and it is read here as it is now.
            if (candidates_[index].state == State::Queued) {
                candidates_[index].state = State::Dropped;
                ++counts_.notReached;
            }
        }
        ++counts_.readHere;
    }
    return ReadFileDigests(fullPath, kinds);
}

void DigestPrefetch::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    offered_.notify_one();
    if (worker_.joinable()) worker_.join();
}

bool DigestPrefetch::Idle() const {
    const std::lock_guard lock(mutex_);
    return !inHand_ && (stopping_ || next_ == candidates_.size());
}

int DigestPrefetch::Digested() const { return Tally().digested; }

int DigestPrefetch::Taken() const { return Tally().taken; }

DigestPrefetch::Counts DigestPrefetch::Tally() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

void DigestPrefetch::Work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (next_ == candidates_.size()) {
            workerWaiting_ = true;
            offered_.wait(lock, [&] { return stopping_ || next_ < candidates_.size(); });
            workerWaiting_ = false;
            continue;
        }
        const size_t index = next_++;
        if (candidates_[index].state != State::Queued) continue;
        candidates_[index].state = State::Reading;
        inHand_ = true;
        const std::wstring path = candidates_[index].path;
        const unsigned kinds = candidates_[index].kinds;
        lock.unlock();
        FileDigests digests;
        try {
            digests = ReadFileDigests(path, kinds, &stopping_);
        } catch (...) {
            // Out of memory for the read block: the walk reads the file itself.
        }
        lock.lock();
        inHand_ = false;
        Candidate& candidate = candidates_[index];
        if (digests.whole) {
            candidate.digests = digests;
            candidate.state = State::Read;
            ++counts_.digested;
        } else {
            candidate.state = State::Failed;
        }
        if (walkWaiting_) finished_.notify_all();
    }
}
