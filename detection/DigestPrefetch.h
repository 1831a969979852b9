#pragma once
// Digests of a drive's executables computed ahead on a worker thread. The census hands
// over every file the catalogue would digest as it lists the drive; the worker digests
// them in the census's order, which is also the walk's, so it stays ahead of the walk
// while the listing and the attribute sets keep the caller's thread busy. The walk
// takes a digest only for a file its own listing shows unchanged since the census;
// everything else it digests itself, exactly as without the worker.
//
// The worker touches no window and changes nothing on the drive: it opens each file for
// shared reading and closes it again. Whoever owns the prefetcher stops it before
// anything is moved, so that no file is held open by the worker then.

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "detection/ThreatCatalogue.h"

class DigestPrefetch {
public:
    // Starts the worker; the catalogue decides which files it digests.
    explicit DigestPrefetch(const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn());
    // Stops the worker (see Stop).
    ~DigestPrefetch();
    DigestPrefetch(const DigestPrefetch&) = delete;
    DigestPrefetch& operator=(const DigestPrefetch&) = delete;

    // An entry of a listing (folderPath ends in a backslash): queued when the catalogue
    // would read its content. Nothing once stopped.
    void Offer(const std::wstring& folderPath, const WIN32_FIND_DATAW& data);

    // What FileDigestText(fullPath) gives, for a file now listed with this size and last
    // write time. The worker's digest when it read the whole file as offered with the
    // same size and time; otherwise computed here. Waits for the worker only when it is
    // reading this very file.
    std::string DigestOf(const std::wstring& fullPath, int64_t size, const FILETIME& lastWrite);
    // The same for every digest of `kinds`: the worker's when it computed all of them.
    FileDigests DigestsOf(const std::wstring& fullPath, int64_t size, const FILETIME& lastWrite, unsigned kinds);
    // DigestsOf as the catalogue takes it; for as long as this prefetcher lives.
    DigestSource Source() {
        return [this](const std::wstring& fullPath, int64_t size, const FILETIME& lastWrite, unsigned kinds) {
            return DigestsOf(fullPath, size, lastWrite, kinds);
        };
    }

    // Drops what is queued, abandons the file in hand and ends the worker; returns once
    // the thread is gone. DigestOf keeps answering, from its own reading.
    void Stop();

    // Nothing in hand and nothing left to read: the worker waits for the next offer, or is stopped.
    bool Idle() const;
    // Digests the worker read to the end, and those of them DigestOf handed out.
    int Digested() const;
    int Taken() const;

    // What the worker and the walk each read, for the bench to say where a run's reads went.
    struct Counts {
        int offered = 0;     // files the census queued
        int digested = 0;    // read to the end by the worker
        int taken = 0;       // handed to the walk from the worker
        int waits = 0;       // the walk waited for the file the worker had in hand
        int notReached = 0;  // the walk came first and read it itself
        int readHere = 0;    // every file the walk read itself (not reached, changed, failed, not offered)
    };
    Counts Tally() const;

private:
    enum class State { Queued, Reading, Read, Failed, Dropped };
    struct Candidate {
        std::wstring path;
        int64_t size;
        FILETIME lastWrite;
        unsigned kinds;
        State state = State::Queued;
        FileDigests digests;
    };

    void Work();

    const ThreatCatalogue& catalogue_;
    mutable std::mutex mutex_;
    std::condition_variable offered_;  // the worker waits here for an offer or the stop
    std::condition_variable finished_; // DigestOf waits here for the file in hand
    // Every candidate in the order offered; the worker takes them from next_ on.
    std::vector<Candidate> candidates_;
    std::unordered_map<std::wstring, size_t> byPath_;
    size_t next_ = 0;
    bool inHand_ = false;
    bool workerWaiting_ = false;
    bool walkWaiting_ = false;
    Counts counts_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};
