// Auto hands trials to helper threads while it runs others itself: every
// task posted must have run, and written what it writes, once wait() or
// run() returns; a task's exception must reach the caller there, once all
// have stopped, and leave the pool usable; without helpers a task runs at
// once on the caller's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PluginModule.h"
#include "TrialEffect.h"
#include "TrialPool.h"

using namespace sfxhost::autoset;
using sfxhost::loader::PluginModule;

TEST(TrialPool, PostedTasksAreDoneByWaitAndRun)
{
    const PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    for (const int helpers : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        TrialEffect effect(module, 48000, {}, {});
        TrialPool pool(module, 48000, {}, {}, effect, helpers);
        const std::thread::id caller = std::this_thread::get_id();
        // Enough tasks, each long enough, that the helpers take some.
        std::vector<int> written(64, 0);
        std::atomic<int> onCaller{0};
        const std::vector<float> input(4800, 0.25f);
        for (size_t k = 0; k < written.size(); ++k)
            pool.post([&, k](TrialEffect& through) {
                through.run({input}, GateSettings{});
                if (std::this_thread::get_id() == caller) ++onCaller;
                written[k] = static_cast<int>(k) + 1;
            });
        if (helpers == 0) {
            EXPECT_EQ(onCaller, 64); // run at once
        }
        pool.wait();
        for (size_t k = 0; k < written.size(); ++k)
            EXPECT_EQ(written[k], static_cast<int>(k) + 1) << k;

        // A run waits for the tasks posted before it as well.
        std::vector<int> posted(16, 0), ran(16, 0);
        for (size_t k = 0; k < posted.size(); ++k)
            pool.post([&, k](TrialEffect& through) {
                through.run({input}, GateSettings{});
                posted[k] = 1;
            });
        pool.run(ran.size(), 2, [&](size_t k, TrialEffect&) { ran[k] = 1; });
        EXPECT_EQ(posted, std::vector<int>(16, 1));
        EXPECT_EQ(ran, std::vector<int>(16, 1));

        // A task that throws: wait() throws once all have stopped, and the
        // pool goes on working.
        if (helpers > 0) {
            for (int k = 0; k < 8; ++k)
                pool.post([k](TrialEffect&) {
                    if (k == 3) throw std::runtime_error("trial failed");
                });
            EXPECT_THROW(pool.wait(), std::runtime_error);
            EXPECT_NO_THROW(pool.wait());
        } else {
            EXPECT_THROW(pool.post([](TrialEffect&) { throw std::runtime_error("trial failed"); }), std::runtime_error);
        }
        int after = 0;
        pool.post([&](TrialEffect&) { after = 1; });
        pool.wait();
        EXPECT_EQ(after, 1);
        EXPECT_THROW(pool.run(4, 2,
                              [](size_t k, TrialEffect&) {
                                  if (k == 2) throw std::runtime_error("trial failed");
                              }),
                     std::runtime_error);
    }
}
