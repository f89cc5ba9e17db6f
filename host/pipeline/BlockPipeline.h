#pragma once

#include <cstdint>
#include <functional>
#include <limits>

namespace sfxhost::pipeline {

// The three stages of processing a file, each a function of the block number
// that handles one block of the stream: read fills it into the input ring,
// process runs the effect over it into the output ring (and also reads the
// input ring, lookBack blocks back at most, to pair input with output),
// write takes it from there. Every block passes the stages in this order,
// and each stage takes the blocks in order.
//
// A stream's number of blocks may be found only by reading it: blocks, where
// given, answers it once the reads so far have found it (-1 until then), and
// is asked on the reading thread after each read. A block that a read finds
// to lie beyond the stream's end is neither processed nor written.
struct PipelineStages {
    std::function<void(int64_t block)> read, process, write;
    std::function<int64_t()> blocks;
};

// How the stages run: one after another on the calling thread, block by
// block, or overlapping, with reading and writing on threads of their own
// that keep a few blocks ahead of and behind the effect. The rings must hold
// inputBlocks() and outputBlocks() blocks.
struct PipelineShape {
    // Blocks the reader may fill ahead of the effect, and the writer may
    // still hold of the effect's, when overlapping: enough to ride out an
    // uneven pace of the disk or the effect, and for a stage that waits on
    // a full ring (or an empty one) to sleep until half of it has moved,
    // so that a thread is woken once for a few blocks. A stream shorter
    // than longStream blocks keeps fewer: it would gain little from
    // sleeping less often, and it touches less memory.
    static constexpr int deepRing = 8, shallowRing = 3;
    static constexpr int64_t longStream = 64;

    // For `blocks`: as many as the stream turns out to have.
    static constexpr int64_t untilTheEnd = std::numeric_limits<int64_t>::max();

    // A stream of at most this many blocks, its length known, runs in turn
    // even where overlapping is allowed: starting two threads and handing
    // its few blocks between them costs more than overlapping saves, and
    // its rings stay small.
    static constexpr int64_t shortStream = 4;

    int64_t blocks = 0;
    int lookBack = 0;
    bool overlap = false;
    // When overlapping, the blocks that run in turn first: a stream whose
    // length is not known then starts no thread if it ends within them.
    int64_t inTurnFirst = 0;
    int ahead = deepRing; // the blocks of either ring beyond the look-back, when overlapping

    // The shape for a stream of `blocks` (untilTheEnd while its length is
    // unknown): overlapping where allowed, unless the stream has at most
    // `inTurnUpTo` blocks; one of unknown length runs that many in turn
    // first.
    static PipelineShape forStream(int64_t blocks, int lookBack, bool mayOverlap, int64_t inTurnUpTo = shortStream)
    {
        return PipelineShape{blocks, lookBack, mayOverlap && blocks > inTurnUpTo,
                             blocks == untilTheEnd ? inTurnUpTo : 0, blocks >= longStream ? deepRing : shallowRing};
    }

    int inputBlocks() const { return lookBack + 1 + (overlap ? ahead : 0); }
    int outputBlocks() const { return overlap ? ahead : 1; }
};

// Runs the stages over every block; process runs on the calling thread. The
// first exception that a stage throws stops every stage and is rethrown here
// once they have all stopped: a failed read or write ends processing as it
// would on one thread.
void runPipeline(const PipelineShape& shape, const PipelineStages& stages);

} // namespace sfxhost::pipeline
