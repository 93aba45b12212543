#pragma once
// The particle library's failures. Every exception it throws is one of these
// structures, thrown by value; the library catches none of them.

#include <string>
#include <utility>

namespace PAPI {

struct PError_t {
    explicit PError_t(std::string msg) : message(std::move(msg)) {}
    std::string message;
};

// A call that is refused while an action list is being recorded (or, for
// EndActionList, while none is).
struct PErrInNewActionList : PError_t {
    using PError_t::PError_t;
};
// An action list number or count out of range, or a list that calls itself.
struct PErrActionList : PError_t {
    using PError_t::PError_t;
};
// A particle group number, count or index out of range, or no current group.
struct PErrParticleGroup : PError_t {
    using PError_t::PError_t;
};
// A value the call cannot work with (negative radius, too small a working set).
struct PErrInvalidValue : PError_t {
    using PError_t::PError_t;
};
// A broken internal expectation (partial range for a whole-list action, ...).
struct PErrInternalError : PError_t {
    using PError_t::PError_t;
};
// A domain kind that an action has no rule for.
struct PErrNotImplemented : PError_t {
    using PError_t::PError_t;
};

} // namespace PAPI
