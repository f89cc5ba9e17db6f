#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads typed values off the front of a fuzzer's input; past the end every
// read gives zero, so a short input is simply a short session.
class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }

    template <typename T> T take()
    {
        T value{};
        const size_t available = position_ < size_ ? size_ - position_ : 0;
        const size_t count = available < sizeof(T) ? available : sizeof(T);
        std::memcpy(&value, data_ + position_, count);
        position_ += sizeof(T);
        return value;
    }

    uint8_t byte() { return take<uint8_t>(); }

    // A float from its raw bits: NaNs, infinities and denormals included.
    float rawFloat() { return take<float>(); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};
