// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace gridlume {

// Why something could not be done: one sentence a user can read, without the program's name or
// a trailing newline, e.g. "no sound server answered".
struct Failure {
    std::string sentence;

    bool operator==(const Failure&) const = default;
};

// The outcome of an operation that gives a value: the value, or the Failure that stopped it.
// A copyable value type, safe to hand between threads like any other.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : outcome_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return outcome_.index() == 0; }

    // Only on an ok result.
    T& value() & { return *std::get_if<0>(&outcome_); }
    const T& value() const& { return *std::get_if<0>(&outcome_); }
    T&& value() && { return std::move(*std::get_if<0>(&outcome_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The sentence of a failed result; empty for an ok one.
    const std::string& why() const {
        static const std::string kNone;
        const Failure* failure = std::get_if<1>(&outcome_);
        return failure != nullptr ? failure->sentence : kNone;
    }

  private:
    std::variant<T, Failure> outcome_;
};

// The outcome of an operation that gives nothing but success: ok, or the Failure that stopped it.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }

    // The sentence of a failed result; empty for an ok one.
    const std::string& why() const {
        static const std::string kNone;
        return failure_ ? failure_->sentence : kNone;
    }

    bool operator==(const Result&) const = default;

  private:
    std::optional<Failure> failure_;
};

using Status = Result<void>;

// An ok Status, for readability at a return.
inline Status Success() {
    return {};
}

}  // namespace gridlume
