/*
 * Carries bytes from a pipe to the target descriptor on a thread of its own. The constructor makes
 * the pipe and starts carry(), which runs until the write end is closed and the pipe is empty;
 * finish() closes that end and joins the thread.
 */
#include "PipeRelay.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "HostError.h"

namespace sfxhost::audiofile {

namespace {

constexpr unsigned pipeBytes = 1 << 16;

int makePipe(int ends[2])
{
#if defined(_WIN32)
    return _pipe(ends, pipeBytes, _O_BINARY);
#else
    return pipe(ends);
#endif
}

} // namespace

PipeRelay::PipeRelay(int target, const char* displayPath) : target_(target)
{
    if (makePipe(ends_) != 0)
        throw common::fileError(displayPath, std::string("cannot start the stream: ") + std::strerror(errno));
    thread_ = std::thread([this] { carry(); });
}

PipeRelay::~PipeRelay()
{
    finish();
    // Closed only after finish() has joined the thread, which reads from this end until then.
    if (ends_[0] >= 0) close(ends_[0]);
}

void PipeRelay::finish()
{
    if (ends_[1] >= 0) close(ends_[1]);
    // Marks the end as closed, so that the destructor may call finish() again.
    ends_[1] = -1;
    if (thread_.joinable()) thread_.join();
}

void PipeRelay::carry()
{
    std::vector<char> buffer(pipeBytes);
    for (;;) {
        const auto got = ::read(ends_[0], buffer.data(), pipeBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // A write may take only part of the bytes. After an error this loop is skipped, but the
        // outer one reads on.
        for (decltype(+got) done = 0; done < got && error() == 0;) {
            const auto put = ::write(target_, buffer.data() + done, static_cast<unsigned>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // A write that takes nothing sets no errno, so it is recorded as a full disk.
                error_.store(put < 0 ? errno : ENOSPC, std::memory_order_release);
                break;
            }
            done += put;
        }
    }
}

} // namespace sfxhost::audiofile
