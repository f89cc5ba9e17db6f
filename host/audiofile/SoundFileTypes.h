#pragma once

// The library's types that the headers of this folder name, declared
// without the library's own header: only the .cpp files here include it, so
// that no other folder depends on libsndfile.
struct sf_private_tag;
using SNDFILE = sf_private_tag;
struct SF_INFO;
struct SF_VIRTUAL_IO;
