// Random sequences of changes to a personal folders store through the MAPI
// provider: messages, folders and attachments created, changed and deleted,
// commits, crashes and restarts. After each commit and crash the file must
// open in our reader and in libpff (pffinfo) and hold what was committed.
// Driven by the libFuzzer target (tests/mapi/fuzz) and by a seeded ctest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>

namespace orva::fuzz {

// Where the choices of a sequence come from.
class TChoices {
public:
    virtual ~TChoices() = default;
    // A number below bound (bound > 0); nullopt when the input is used up.
    virtual std::optional<std::uint32_t> Next(std::uint32_t bound) = 0;
};

// The fuzzer's input: each choice takes as many bytes as its bound needs.
class TByteChoices : public TChoices {
public:
    explicit TByteChoices(std::span<const std::uint8_t> data) : FData(data) {}
    std::optional<std::uint32_t> Next(std::uint32_t bound) override;

private:
    std::span<const std::uint8_t> FData;
};

// A repeatable run from a seed; never used up.
class TSeededChoices : public TChoices {
public:
    explicit TSeededChoices(std::uint32_t seed) : FRandom(seed) {}
    std::optional<std::uint32_t> Next(std::uint32_t bound) override {
        return static_cast<std::uint32_t>(FRandom() % bound);
    }

private:
    std::mt19937 FRandom;
};

// What a run did, for the test and the fuzzer's log.
struct TRunStats {
    std::size_t Steps = 0, Commits = 0, Crashes = 0, Restarts = 0, Checks = 0;
};

class TStoreFuzzer {
public:
    // dir: an empty folder of the caller's for the file and its crash
    // copies. The provider's profile lives in XDG_CONFIG_HOME, which the
    // caller points at a private folder before the first run.
    explicit TStoreFuzzer(const std::string& dir);
    ~TStoreFuzzer();
    TStoreFuzzer(const TStoreFuzzer&) = delete;
    TStoreFuzzer& operator=(const TStoreFuzzer&) = delete;

    // One run on a new file: up to maxSteps steps, fewer when the choices
    // are used up. Throws std::runtime_error naming the step and what
    // differs when the file or the provider disagrees with the model.
    TRunStats Run(TChoices& choices, std::size_t maxSteps);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

}  // namespace orva::fuzz
