// The queue's file under drains of every shape and a full disk: what a restart finds is
// exactly the lines waiting, in order, and rewriting the file costs no more than its records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>

#include "talvane/queue_store.h"
#include "talvane/state_folder.h"
#include "tests/support/proc.h"

namespace {

// A private folder under `base`: a tmpfs when the machine has one, where a synced record
// costs microseconds rather than a disk's milliseconds.
std::string private_dir(std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") {
    std::string templ = base + "/tvlqueue-XXXXXX";
    return mkdtemp(templ.data()) ? templ : "";
}

// The store of a socket in `dir`, opened (again: a restart) as the emulator opens it, and
// the lines a queue in memory would hold, to hold the file to.
struct Store {
    std::string dir, socket, path;
    std::deque<QueueStoreEntry> model;   // front: next to run
    QueueStoreView restored;
    std::string note;
    explicit Store(const std::string& at) : dir(at), socket(at + "/api.sock") {
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        path = state_folder_path(socket) + "/" + queue_store_name(socket);
    }
    ~Store() {
        queue_store_close();
        int rc = system(("rm -rf '" + dir + "'").c_str());
        (void)rc;
    }
    bool open() {
        StateFolder folder;
        std::string error;
        bool ok = state_folder_open(socket, {queue_store_name(socket)}, &folder, &error) &&
                  queue_store_open(socket, folder, &restored, &note, &error);
        state_folder_close(&folder);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    bool accept(const std::string& line) {
        uint64_t seq = 0;
        if (!queue_store_accept(line, &seq)) return false;
        model.push_back({seq, line});
        return true;
    }
    void run_next() {
        uint64_t seq = model.front().seq;
        queue_store_begin(seq);
        model.pop_front();
        queue_store_done(seq, model.empty());
    }
    // What a restart would run now: the file's waiting lines are the model's, in order.
    void expect_waiting(const char* when) {
        QueueStoreView view;
        size_t whole = 0;
        std::string damage;
        queue_store_parse(read_file(path), path, &view, &whole, &damage);
        EXPECT_EQ(damage, "") << when;
        expect_same(view.waiting, when);
    }
    void expect_same(const std::vector<QueueStoreEntry>& lines, const char* when) {
        ASSERT_EQ(lines.size(), model.size()) << when;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].seq, model[i].seq) << when << ", line " << i;
            ASSERT_EQ(lines[i].line, model[i].line) << when << ", line " << i;
        }
    }
};

// The bytes the file took by appends and by rewrites (a new file in its place), seen after
// each step.
struct Watch {
    ino_t ino = 0;
    off_t size = 0, largest = 0;
    long long appended = 0, rewritten = 0;
    // True when the file was written anew since the last look.
    bool look(const std::string& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            ino = 0, size = 0;   // removed once drained
            return false;
        }
        bool anew = ino != 0 && st.st_ino != ino;
        if (anew) rewritten += st.st_size;
        else appended += st.st_size - size;
        ino = st.st_ino, size = st.st_size, largest = std::max(largest, size);
        return anew;
    }
};

std::string line_of(int n, int bytes) {
    char digits[16];
    snprintf(digits, sizeof digits, "%d:", n);
    std::string line = digits;
    line.resize(std::max<size_t>(line.size(), static_cast<size_t>(bytes)), 'x');
    return line;
}

// A rewrite on every "done" past 64 KiB rewrote the whole file while lines waited: a full
// queue of short lines, or a long queue restored at a start, drained in time quadratic in its
// length. Now the rewrites together cost at most the records written (twice, counting the
// start's), the file stays within twice what it keeps past that size, and at every rewrite
// (and every so often) the file holds exactly the waiting lines.
TEST(QueueStore, CompactionCostsNoMoreThanTheRecordsAndKeepsExactlyTheWaitingLines) {
    struct Shape {
        const char* name;
        int bytes, waiting, lines, restored;   // line length, lines kept waiting, lines run, lines at a start
    } shapes[] = {
        {"a full queue of long lines", 250, 32, 800, 0},
        {"a full queue of short lines", 6, 1170, 6000, 0},
        {"a queue drained after each line", 40, 0, 1500, 0},
        {"a long queue restored at a start", 20, 0, 0, 5000},
    };
    for (const Shape& k : shapes) {
        SCOPED_TRACE(k.name);
        Store s(private_dir());
        ASSERT_TRUE(s.open());
        Watch w;
        int n = 0;
        for (; n < k.restored; ++n) ASSERT_TRUE(s.accept(line_of(n, k.bytes)));
        if (k.restored) {
            w.look(s.path);
            ASSERT_TRUE(s.open());
            s.expect_same(s.restored.waiting, "after the start");
        }
        for (int step = 0; n < k.restored + k.lines || !s.model.empty(); ++step) {
            if (n < k.restored + k.lines && static_cast<int>(s.model.size()) <= k.waiting)
                ASSERT_TRUE(s.accept(line_of(n++, k.bytes)));
            else
                s.run_next();
            long long keeps = 16;
            for (const QueueStoreEntry& e : s.model) keeps += 2 * static_cast<long long>(e.line.size()) + 30;
            if (w.look(s.path) || step % 500 == 0) s.expect_waiting("during the drain");
            ASSERT_LE(w.size, 64 * 1024 + 2 * keeps + 600) << "step " << step;
        }
        EXPECT_LE(w.rewritten, 2 * w.appended) << "largest file " << w.largest;
        printf("%s: %lld bytes appended, %lld rewritten, largest file %lld\n", k.name, w.appended,
               w.rewritten, static_cast<long long>(w.largest));
    }
}

// A small tmpfs (root only), unmounted and removed at the end.
struct SmallDisk {
    std::string at = private_dir("/tmp");
    bool mounted = geteuid() == 0 && !at.empty() &&
                   system(("mount -t tmpfs -o size=512k tmpfs '" + at + "' 2>/dev/null").c_str()) == 0;
    ~SmallDisk() {
        if (!mounted || system(("umount '" + at + "'").c_str()) == 0) rmdir(at.c_str());
    }
};

// A compaction the full disk cannot write (the lines' own records still go into the room
// they took) leaves the file as it was; a start after it, with a temporary file that a crash
// during a compaction left behind, runs exactly the lines that were waiting, in order.
TEST(QueueStore, ACompactionThatCannotBeWrittenLeavesTheFileAsItWas) {
    SmallDisk disk;
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    std::string dir = private_dir(disk.at);
    Store s(dir);
    ASSERT_TRUE(s.open());
    Watch w;
    int n = 0;
    // Just short of 64 KiB with 60 lines waiting: an accepted line would not pass it, the
    // begun and done records of 25 lines do.
    while (w.size < 64 * 1024 - 300) {
        ASSERT_TRUE(s.model.size() < 60 ? s.accept(line_of(n++, 120)) : (s.run_next(), true));
        ASSERT_FALSE(w.look(s.path)) << "compacted before the file passed 64 KiB";
    }
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    std::string filler = dir + "/filler";
    off_t room = static_cast<off_t>(fs.f_bavail * fs.f_bsize);
    ASSERT_EQ(system(("fallocate -l " + std::to_string(room) + " '" + filler + "'").c_str()), 0);
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, 0u) << "the disk is not full";
    ino_t before = w.ino;
    for (int i = 0; i < 50; ++i) {
        s.run_next();
        ASSERT_FALSE(w.look(s.path)) << "compacted on a full disk";
    }
    ASSERT_GT(w.size, 64 * 1024) << "no compaction was due";
    EXPECT_EQ(w.ino, before);
    EXPECT_NE(access((s.path + ".new").c_str(), F_OK), 0) << "the failed compaction's file is left";
    s.expect_waiting("after the failed compaction");
    write_file(s.path + ".new", "talvane-queue 1\n");   // as a crash during a compaction leaves it
    ASSERT_TRUE(s.open());                                // the disk still full
    s.expect_same(s.restored.waiting, "at the start on the full disk");
    unlink(filler.c_str());
    ASSERT_TRUE(s.open());
    s.expect_same(s.restored.waiting, "at the start with room");
    EXPECT_NE(access((s.path + ".new").c_str(), F_OK), 0);
    while (!s.model.empty()) s.run_next();
    s.expect_waiting("drained");   // nothing waits: the file is removed, or holds nothing
}

}  // namespace
