#pragma once
// Shares the machine's computing resources between the encoders of a host.
//
// A Request names a resource and an amount. For IComputingResource::CPU the
// amount is a thread count: N > 0 asks for N logical cores, 0 for all of them,
// N < 0 for "all logical cores but |N|-1", at least 1 (so -2 is all but one). The
// lock records the resolved, positive amount.
//
// Take never blocks: it either grants the whole request or, when the manager
// is set to refuse, returns null. A BusyResource holds its lock until its last
// reference is released.
#include <Core/IRefCountable.h>
#include <Core/RefCounted.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Core {

struct IComputingResource {
    static inline std::string const CPU = "CPU";
};

struct Request {
    std::string resource;
    std::int64_t amount = 0;
    bool flag = false;

    friend bool operator==(Request const&, Request const&) = default;
};

class ComputingResourceManager {
    struct State;

public:
    class BusyResource : public IRefCountable {
    public:
        // The requests as locked, in the order they were asked for.
        virtual std::vector<Request> const& GetRequests() const = 0;
    };

    // logicalCores <= 0: the machine's own count.
    explicit ComputingResourceManager(int logicalCores = 0);
    virtual ~ComputingResourceManager();

    virtual boost::intrusive_ptr<BusyResource> Take(Request const& request);
    virtual boost::intrusive_ptr<BusyResource> Take(std::vector<Request> const& requests);

    int GetLogicalCores() const;
    // CPU threads held by live locks.
    std::int64_t GetCpuInUse() const;

    // Test controls: refuse every request from now on; every request list seen by Take.
    void SetRefuse(bool refuse);
    std::vector<std::vector<Request>> GetRecordedRequests() const;

private:
    std::shared_ptr<State> m_state;
};

// Builds a busy resource that holds exactly these requests, without a manager
// (what a host passes when it locked resources itself).
boost::intrusive_ptr<ComputingResourceManager::BusyResource> MakeBusyResource(std::vector<Request> requests);

} // namespace Orvane::Core
