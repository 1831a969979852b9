#include "detection/DigestPrefetch.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "detection/FileCensus.h"
#include "volume/FolderListing.h"
#include "tests/detection/DetectionFixture.h"

namespace {

using detection_test::CountEntriesShown;
using detection_test::File;
using detection_test::Folder;
using detection_test::ScanFolderShown;
using Lines = std::vector<std::wstring>;

// Content written by the tests, its MD5 as md5sum gives it, and other content of its length.
const std::string kSample = "Zentavo: contenido de prueba\r\n";
constexpr std::string_view kSampleDigest = "233b629a663a988fc1e436036a118234";
const std::string kSameLength = "Zentavo: contenido de otra...\r\n";

const ThreatCatalogue& SampleCatalogue() {
    static const std::array<std::string_view, 1> digests{kSampleDigest};
    static const ThreatCatalogue catalogue = [] {
        ThreatCatalogue c = ThreatCatalogue::BuiltIn();
        c.ThreatDigests = digests;
        return c;
    }();
    return catalogue;
}

// Bounded: a worker that never gets there fails the test instead of hanging it.
void WaitUntilIdle(const DigestPrefetch& digests) {
    ASSERT_TRUE(testing_support::PumpUntil([&] { return digests.Idle(); }, 60000));
}

int ThreadsOfThisProcess() {
    int count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

FILETIME LastWriteOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(ToExtendedPath(path).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void SetLastWrite(const std::wstring& path, FILETIME time) {
    HANDLE file = CreateFileW(ToExtendedPath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

class Prefetch : public detection_test::DriveE {
protected:
    void Census(DigestPrefetch& digests) {
        TotalFileCount = CountEntriesShown(L"E:\\", true, &digests);
        ProgressWindow->ProgressBar1.SetMax(TotalFileCount);
        ProgressWindow->Show();
    }
};

TEST_F(Prefetch, DigestsReadAheadAreTheOnesTheWalkWouldRead) {
    Folder(L"E:\\docs");
    File(L"E:\\a.exe", kSample);
    // Several read blocks and a short last one.
    std::string large(600001, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + i / 1000) % 251);
    File(L"E:\\docs\\large.exe", large);
    File(L"E:\\docs\\b.exe", kSameLength);
    // Decided without the content, or by another rule: never read ahead.
    File(L"E:\\listed.exe", std::string(129, 'x'));
    File(L"E:\\docs\\sxs.exe", kSample);
    File(L"E:\\docs\\sample.EXE", kSample);
    File(L"E:\\docs\\sample.dat", kSample);

    DigestPrefetch digests(SampleCatalogue());
    EXPECT_EQ(CountEntriesShown(L"E:\\", true, &digests), 8);
    WaitUntilIdle(digests);
    EXPECT_EQ(digests.Digested(), 3);

    Lines asked;
    FolderWalk walk(L"E:", true);
    while (walk.Next()) {
        const WIN32_FIND_DATAW& data = walk.Data();
        if (!NeedsDigest(SampleCatalogue(), walk.Name(), SizeOf(data))) continue;
        asked.push_back(walk.FullPath());
        EXPECT_EQ(digests.DigestOf(walk.FullPath(), SizeOf(data), data.ftLastWriteTime), FileDigestText(walk.FullPath()))
            << walk.FullPath();
    }
    EXPECT_EQ(asked, (Lines{L"E:\\a.exe", L"E:\\docs\\b.exe", L"E:\\docs\\large.exe"}));
    EXPECT_EQ(digests.Taken(), 3);
}

// Between the census and the walk a file can be rewritten, or be readable only now: the
// walk then decides on what the file holds when it comes to it.
TEST_F(Prefetch, AFileChangedOrUnreadableSinceTheCensusIsReadAgain) {
    struct Case {
        const wchar_t* name;
        std::string atCensus;
        std::string atWalk;
        int secondsLater;     // the last write time the walk sees, against the census's
        bool lockedAtCensus;  // opened without sharing while the worker read
        bool threat;
    };
    const Case cases[] = {
        {L"became.exe", kSameLength, kSample, 2, false, true},    // same size, written later
        {L"cleaned.exe", kSample, kSameLength, 2, false, false},  // same size, written later
        {L"grew.exe", kSample, kSample + "!", 0, false, false},   // other size, time kept
        {L"kept.exe", kSample, kSample, 0, false, true},
        {L"locked.exe", kSample, kSample, 0, true, true},
    };
    std::vector<HANDLE> locks;
    for (const Case& c : cases) {
        const std::wstring path = std::wstring(L"E:\\") + c.name;
        File(path, c.atCensus);
        if (c.lockedAtCensus) locks.push_back(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    }

    DigestPrefetch digests(SampleCatalogue());
    Census(digests);
    WaitUntilIdle(digests);
    EXPECT_EQ(digests.Digested(), 4);
    for (HANDLE lock : locks) CloseHandle(lock);
    for (const Case& c : cases) {
        if (c.atWalk == c.atCensus) continue;
        const std::wstring path = std::wstring(L"E:\\") + c.name;
        const FILETIME censusTime = LastWriteOf(path);
        File(path, c.atWalk);
        ULARGE_INTEGER time{{censusTime.dwLowDateTime, censusTime.dwHighDateTime}};
        time.QuadPart += c.secondsLater * 10'000'000ull;
        SetLastWrite(path, {time.LowPart, time.HighPart});
    }
    ScanFolderShown(L"E:", 32, true, SampleCatalogue(), &digests);

    Lines expected;
    for (const Case& c : cases)
        if (c.threat) expected.push_back(std::wstring(L"E:\\") + c.name);
    EXPECT_EQ(Detected(), expected);
    EXPECT_EQ(Logged(), expected);
    EXPECT_EQ(digests.Taken(), 1);  // kept.exe alone
    // What the bench reports of a run: the four others were read again by the walk.
    const DigestPrefetch::Counts counts = digests.Tally();
    EXPECT_EQ(counts.offered, 5);
    EXPECT_EQ(counts.readHere, 4);
    EXPECT_EQ(counts.notReached, 0);
}

TEST_F(Prefetch, StoppingWithWorkQueuedEndsTheWorkerAndLeavesTheAnswersRight) {
    Folder(L"E:\\muchos");
    constexpr int kCandidates = 1000;
    for (int i = 0; i < kCandidates; ++i)
        File(L"E:\\muchos\\" + std::to_wstring(i) + L".exe", i == kCandidates - 1 ? kSample : std::string(20000, 'z'));
    const int threadsBefore = ThreadsOfThisProcess();
    {
        DigestPrefetch digests(SampleCatalogue());
        EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore + 1);
        Census(digests);
        digests.Stop();
        EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);

        // The walk still decides right, reading for itself what the worker did not.
        ScanFolderShown(L"E:", 32, true, SampleCatalogue(), &digests);
        EXPECT_EQ(Detected(), Lines{L"E:\\muchos\\" + std::to_wstring(kCandidates - 1) + L".exe"});
        // Every digest the walk needed came from the worker or from its own reading, once.
        const DigestPrefetch::Counts counts = digests.Tally();
        EXPECT_EQ(counts.taken + counts.readHere, kCandidates);
        EXPECT_LE(counts.notReached, counts.readHere);
        digests.Stop();
    }
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

}  // namespace
