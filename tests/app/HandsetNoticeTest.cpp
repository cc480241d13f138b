// The line that tells what the handset does: its texts, and the activity it is made from.

#include "app/HandsetNotice.h"

#include "app/CaptureFolderBus.h"
#include "app/HandsetActivity.h"
#include "link/HandsetName.h"
#include "link/HandsetUsb.h"
#include "pages/GuiTestMain.h"
#include "support/TempDir.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

// Registers both std types with Qt's meta-type system so the data table below can hold them in
// columns and QFETCH can read them back.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace quor::test {

namespace {

using namespace std::chrono_literals;
using Snapshot = HandsetActivity::Snapshot;

// A simulated handset's interface path, named `name`.
std::string simulated(const char* name)
{
    // The rows below expect a path built from the name "h1" to show up as "Handset h1".
    return "sim:" + std::string(kDevicePathPattern) + "#" + name;
}

// A handset whose reads wait until the test lets them answer; one interface can be busy.
class HeldBus : public UsbBus {
public:
    // Control transfers and writes succeed at once: status 0, and every byte counts as written.
    // Only read blocks.
    class Channel : public UsbChannel {
    public:
        explicit Channel(HeldBus& bus) : bus_(bus) {}
        bool control(std::span<const std::uint8_t, 10>, std::uint8_t& status) override
        {
            status = 0;
            return true;
        }
        bool write(std::span<const std::uint8_t> bytes, std::size_t& written) override
        {
            written = bytes.size();
            return true;
        }
        bool read(std::span<std::uint8_t>, std::size_t& got) override
        {
            std::unique_lock lock(bus_.mutex_);
            // Each read waits until answer() has added to the count and then takes one from it, so
            // one answer() releases exactly one read. A read that starts after an answer returns
            // at once. Reads always report zero bytes.
            bus_.changed_.wait(lock, [this] { return bus_.answers_ > 0; });
            --bus_.answers_;
            got = 0;
            return true;
        }
        void close() override {}

    private:
        HeldBus& bus_;
    };

    // The busy interface is listed first, so a scan in list order meets it before the free one.
    std::vector<std::string> listInterfaces() override { return {"held#busy", "held#free"}; }
    std::shared_ptr<UsbChannel> open(const std::string& path) override { return tryOpen(path).channel; }
    // The busy path fails with a Busy reason and no channel. Any other path, listed or not, gets a
    // new Channel that shares this bus's answer count.
    OpenResult tryOpen(const std::string& path) override
    {
        if (path == "held#busy")
            return {nullptr, {OpenFailureKind::Busy, "held"}};
        return {std::make_shared<Channel>(*this), {}};
    }
    // The count is raised under the lock before notify_all, so a read that checks its predicate
    // afterwards cannot miss the answer.
    void answer()
    {
        std::lock_guard lock(mutex_);
        ++answers_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Answers given but not yet taken by a read.
    int answers_ = 0;
};

// A read on its own thread, until the held bus answers it.
struct PendingRead {
    // The lambda holds its own copy of the shared_ptr, so the channel outlives the test's handle
    // while the read blocks.
    explicit PendingRead(std::shared_ptr<UsbChannel> channel)
        : thread([channel] {
              std::uint8_t byte = 0;
              std::size_t got = 0;
              channel->read({&byte, 1}, got);
          })
    {
    }
    // The join waits until the read returns, so answer() must be called before a PendingRead
    // leaves scope, or the test hangs here.
    ~PendingRead() { thread.join(); }
    std::thread thread;
};

} // namespace

class HandsetNoticeTest : public QObject {
    Q_OBJECT
private slots:
    void textSaysWhatTheFactsHold_data()
    {
        QTest::addColumn<std::string>("handset");
        QTest::addColumn<std::vector<std::string>>("passedOver");
        QTest::addColumn<int>("silentSeconds"); // below 0: nothing waits
        QTest::addColumn<std::vector<std::string>>("captures");
        QTest::addColumn<QString>("text");
        const std::vector<std::string> none;
        // With no handset taken, the expected text is empty, not a bare "Handset".
        QTest::newRow("nothing yet") << std::string() << none << -1 << none << QString();
        QTest::newRow("the handset") << simulated("h1") << none << -1 << none << QStringLiteral("Handset h1");
        // Each waiting row gets 400 ms more than its seconds. The 2 s row therefore waits 2.4 s
        // and shows no silence note, while the 3 s row waits 3.4 s and shows "3 s". The count is
        // in whole seconds, with the fraction dropped.
        QTest::newRow("a short wait is a handset at work")
            << simulated("h1") << none << 2 << none << QStringLiteral("Handset h1");
        QTest::newRow("a silent handset") << simulated("h1") << none << 3 << none
                                          << QStringLiteral("Handset h1 \u2022 no answer from the handset for 3 s");
        // Each passed-over handset gets its own part, in list order, after the handset that was
        // taken.
        QTest::newRow("busy ones passed over")
            << simulated("h3") << std::vector<std::string>{simulated("h1"), simulated("h2")} << -1 << none
            << QStringLiteral("Handset h3 \u2022 h1 passed over: busy with another program \u2022 h2 passed over: "
                              "busy with another program");
        // The capture file comes last, after the silence note.
        QTest::newRow("the capture file")
            << simulated("h1") << none << 12 << std::vector<std::string>{"/srv/cap/h1.pcap"}
            << QStringLiteral(
                   "Handset h1 \u2022 no answer from the handset for 12 s \u2022 USB capture: /srv/cap/h1.pcap");
    }
    void textSaysWhatTheFactsHold()
    {
        QFETCH(std::string, handset);
        QFETCH(std::vector<std::string>, passedOver);
        QFETCH(int, silentSeconds);
        QFETCH(std::vector<std::string>, captures);
        // The snapshot starts with no unanswered time; it is set below only for rows with a count
        // of 0 or more. The third member is left at its default.
        HandsetFacts facts{Snapshot{handset, passedOver, std::nullopt}, captures, {}};
        if (silentSeconds >= 0)
            facts.activity.unanswered = std::chrono::seconds(silentSeconds) + 400ms;
        QTEST(handsetNoticeText(facts), "text");
    }

    // The silence counts from the start of a waiting transfer and ends when one completes;
    // the handset taken and the busy one passed over are remembered until the next job.
    void activityFollowsOpensAndWaitingTransfers()
    {
        auto held = std::make_shared<HeldBus>();
        HandsetActivity activity(held);
        std::atomic<std::chrono::steady_clock::rep> ticks{0};
        // Time moves only when advance() adds ticks. The counter is atomic because a read on
        // another thread runs while it changes.
        activity.setClock(
            [&] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); });
        const auto advance = [&](std::chrono::steady_clock::duration by) { ticks += by.count(); };

        // The failed open of the busy interface is remembered as passed over, as the snapshot
        // check below expects.
        QVERIFY(!activity.tryOpen("held#busy").channel);
        const std::shared_ptr<UsbChannel> channel = activity.tryOpen("held#free").channel;
        QVERIFY(channel);
        // An open of a pipe under the free interface succeeds, but the snapshot still names
        // "held#free" as the handset.
        QVERIFY(activity.open("held#free\\PIPE00")); // a pipe is no handset of its own
        Snapshot now = activity.snapshot();
        QCOMPARE(now.handset, std::string("held#free"));
        QCOMPARE(now.passedOver, std::vector<std::string>{"held#busy"});
        QVERIFY(!now.unanswered);

        {
            PendingRead read(channel);
            // QTRY is needed because the read starts on its own thread; until it is waiting,
            // nothing is unanswered.
            QTRY_VERIFY(activity.snapshot().unanswered.has_value());
            advance(7s);
            // The fake clock moved only by the 7 s just added, so the silence is exactly 7 s.
            QCOMPARE(*activity.snapshot().unanswered, std::chrono::steady_clock::duration(7s));
            // This releases the read, so the PendingRead destructor's join returns at the end of
            // the block.
            held->answer();
        }
        // Once the waiting read has completed, the silence is gone.
        QVERIFY(!activity.snapshot().unanswered);

        // After reset, the handset and the passed-over list are both empty, as before a new job.
        activity.reset();
        now = activity.snapshot();
        QVERIFY(now.handset.empty());
        QVERIFY(now.passedOver.empty());
    }

    // Each handset a job opens gets a file of its own in the capture folder; one that another
    // program holds leaves none, and without a folder nothing is recorded.
    void capturesGoOneFilePerHandsetIntoTheFolder()
    {
        TempDir folder;
        // The capture layer wraps a HeldBus. startJob gives it the folder for this job's files.
        auto captures = std::make_shared<CaptureFolderBus>(std::make_shared<HeldBus>());
        captures->startJob(folder.str());
        QVERIFY(!captures->tryOpen("held#busy").channel);
        const auto channel = captures->tryOpen("held#free").channel;
        QVERIFY(channel);
        std::uint8_t status = 0;
        // One control transfer is made, so the file holds a transfer after the 24-byte pcap global
        // header.
        QVERIFY(channel->control(std::array<std::uint8_t, 10>{}, status));
        const std::vector<std::string> files = captures->files();
        QCOMPARE(files.size(), std::size_t(1));
        const std::string name = std::filesystem::path(files.front()).filename().string();
        // rfind(…, 0) == 0 checks that the name starts with the handset's name and a dash; the
        // name must also end in ".pcap".
        QVERIFY2(name.rfind(handsetName("held#free") + "-", 0) == 0 && name.ends_with(".pcap"), name.c_str());
        // The folder holds exactly one entry, so the refused busy open left no file.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
        QVERIFY(std::filesystem::file_size(files.front()) > 24); // the header and the transfers

        // With an empty folder, opens still work, but no file is made and the earlier file stays
        // alone in the folder.
        captures->startJob({});
        QVERIFY(captures->tryOpen("held#free").channel);
        QVERIFY(captures->files().empty());
        QCOMPARE(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    }
};

QUOR_GUI_TEST(HandsetNoticeTest);

} // namespace quor::test

#include "HandsetNoticeTest.moc"
