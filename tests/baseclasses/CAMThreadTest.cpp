#include "baseclasses/CAMThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

enum : DWORD { REQUEST_EXIT = 0, REQUEST_LEAVE_WITHOUT_REPLY = 1 };

// Answers every request with twice its value until asked to exit.
class CDoublingThread : public CAMThread {
public:
    DWORD ThreadProc() override {
        ++runs;
        for (;;) {
            DWORD request = GetRequest();
            if (request == REQUEST_LEAVE_WITHOUT_REPLY) {
                return 2;
            }
            Reply(request * 2);
            if (request == REQUEST_EXIT) {
                return 1;
            }
        }
    }

    std::atomic<int> runs{0};
};

// Spins on CheckRequest, counting the polls that found nothing.
class CPollingThread : public CAMThread {
public:
    DWORD ThreadProc() override {
        DWORD request = 0;
        while (!CheckRequest(&request)) {
            ++emptyPolls;
            Sleep(1);
        }
        Reply(request + 1);
        return 0;
    }

    std::atomic<int> emptyPolls{0};
};

// Takes every second request with GetRequest and the others by spinning on CheckRequest
// without a pause, and answers each with its value plus one. A spin that finds no request for
// ten seconds ends the thread, which makes the caller's CallWorker fail instead of hanging.
class CAlternatingThread : public CAMThread {
public:
    DWORD ThreadProc() override {
        for (DWORD n = 0;; ++n) {
            DWORD request = 0;
            if (n % 2 == 0) {
                request = GetRequest();
            } else {
                const DWORD dwStart = GetTickCount();
                while (!CheckRequest(&request)) {
                    if (GetTickCount() - dwStart > 10000) {
                        return 1;
                    }
                }
            }
            Reply(request + 1);
            if (request == REQUEST_EXIT) {
                return 0;
            }
        }
    }
};

} // namespace

TEST(CAMThread, RequestsAreAnsweredByTheWorker) {
    CDoublingThread thread;
    EXPECT_FALSE(thread.ThreadExists());
    ASSERT_TRUE(thread.Create());
    EXPECT_TRUE(thread.ThreadExists());
    EXPECT_FALSE(thread.Create()) << "a second thread while one exists";

    EXPECT_EQ(thread.CallWorker(21), 42u);
    EXPECT_EQ(thread.CallWorker(5), 10u);
    EXPECT_EQ(thread.CallWorker(REQUEST_EXIT), 0u);
    thread.Close();
    EXPECT_FALSE(thread.ThreadExists());
    EXPECT_EQ(thread.runs, 1);

    ASSERT_TRUE(thread.Create()) << "a closed thread can be started again";
    EXPECT_EQ(thread.CallWorker(7), 14u);
    EXPECT_EQ(thread.CallWorker(REQUEST_EXIT), 0u);
    thread.Close();
    EXPECT_EQ(thread.runs, 2);
}

TEST(CAMThread, CallWorkerFailsWithoutAnAnsweringThread) {
    CDoublingThread thread;
    EXPECT_EQ(thread.CallWorker(3), static_cast<DWORD>(E_FAIL)) << "no thread";

    ASSERT_TRUE(thread.Create());
    EXPECT_EQ(thread.CallWorker(REQUEST_LEAVE_WITHOUT_REPLY), static_cast<DWORD>(E_FAIL))
        << "a worker that ends without replying must not leave the caller waiting";
    thread.Close();
}

TEST(CAMThread, CheckRequestDoesNotBlock) {
    CPollingThread thread;
    ASSERT_TRUE(thread.Create());
    while (thread.emptyPolls == 0) {
        Sleep(1);
    }
    EXPECT_EQ(thread.CallWorker(9), 10u);
    thread.Close();
}

// Requests in quick succession, each taken once and in turn by the blocking and by the polling
// side: a request must never be missed by CheckRequest after GetRequest took the one before it,
// nor be seen twice.
TEST(CAMThread, EveryRequestIsTakenOnceByEitherSide) {
    CAlternatingThread thread;
    ASSERT_TRUE(thread.Create());
    for (DWORD request = 1; request <= 2001; ++request) {
        ASSERT_EQ(thread.CallWorker(request), request + 1) << "request " << request;
    }
    EXPECT_EQ(thread.CallWorker(REQUEST_EXIT), 1u);
    thread.Close();
}
