#pragma once

#include <cstdint>
#include <functional>

namespace sfxhost::pipeline {

// The three stages of processing a file, each a function of the block number
// that handles one block of the stream: read fills it into the input ring,
// process runs the effect over it into the output ring, write takes it from
// there (and also reads the input ring, lookBack blocks back at most, to pair
// input with output). Every block passes the stages in this order, and each
// stage takes the blocks in order.
struct PipelineStages {
    std::function<void(int64_t block)> read, process, write;
};

// How the stages run: one after another on the calling thread, block by
// block, or overlapping, with reading and writing on threads of their own
// that keep a few blocks ahead of and behind the effect. The rings must hold
// inputBlocks() and outputBlocks() blocks.
struct PipelineShape {
    // Blocks the reader may fill ahead of the writer, and the writer may
    // still hold of the effect's, when overlapping: enough to ride out an
    // uneven pace of the disk or the effect.
    static constexpr int readAhead = 3;
    static constexpr int writeBehind = 3;

    int64_t blocks = 0;
    int lookBack = 0;
    bool overlap = false;

    int inputBlocks() const { return lookBack + 1 + (overlap ? readAhead : 0); }
    int outputBlocks() const { return overlap ? writeBehind : 1; }
};

// Runs the stages over every block; process runs on the calling thread. The
// first exception that a stage throws stops every stage and is rethrown here
// once they have all stopped: a failed read or write ends processing as it
// would on one thread.
void runPipeline(const PipelineShape& shape, const PipelineStages& stages);

} // namespace sfxhost::pipeline
