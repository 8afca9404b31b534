// Where the bytes of a .pst come from: a file on disk or a buffer in memory.
// The reader never writes through a source.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pst {

class TSource {
public:
    virtual ~TSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills out with the bytes at offset; throws EPstError past the end.
    virtual void Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class TFileSource : public TSource {
public:
    explicit TFileSource(const std::string& path);
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    std::uint64_t Size() const override { return FSize; }
    void Read(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::ifstream FStream;
    std::uint64_t FSize = 0;
    std::string FPath;
};

class TMemorySource : public TSource {
public:
    explicit TMemorySource(std::vector<std::uint8_t> data) : FData(std::move(data)) {}
    std::uint64_t Size() const override { return FData.size(); }
    void Read(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::vector<std::uint8_t> FData;
};

}  // namespace pst
