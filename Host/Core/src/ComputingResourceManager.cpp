/*
 * Counts the CPU threads that encoders hold and hands out locks that give their share back by
 * themselves. Take resolves the amounts, adds them to the shared State and wraps them in a Busy
 * object; dropping the last reference to it destroys its release handle, which subtracts the same
 * sum. The count is bookkeeping, not a limit: a request is refused only when the refuse flag is
 * set.
 */
#include <Core/ComputingResourceManager.h>

#include <algorithm>
#include <thread>

namespace Orvane::Core {

struct ComputingResourceManager::State {
    mutable std::mutex mutex;
    int logicalCores = 1;
    std::int64_t cpuInUse = 0;
    bool refuse = false;
    std::vector<std::vector<Request>> recorded;
};

namespace {

class Busy final : public RefCounted<ComputingResourceManager::BusyResource> {
public:
    Busy(std::vector<Request> requests, std::shared_ptr<void> release)
        : m_requests(std::move(requests)), m_release(std::move(release)) {}
    std::vector<Request> const& GetRequests() const override { return m_requests; }

private:
    std::vector<Request> m_requests;
    std::shared_ptr<void> m_release;  // gives the lock back when the last reference goes
};

// With 8 cores, -1 gives 8, -2 gives 7 and -20 is raised to 1. Positive amounts are not capped, so
// 16 stays 16.
std::int64_t ResolveCpu(std::int64_t amount, int cores) {
    if (amount > 0)
        return amount;
    if (amount == 0)
        return cores;
    // -(amount + 1) is N-1 for amount -N and cannot overflow, even for INT64_MIN.
    return std::max<std::int64_t>(1, cores - (-(amount + 1)));
}

} // namespace

ComputingResourceManager::ComputingResourceManager(int logicalCores) : m_state(std::make_shared<State>()) {
    // hardware_concurrency may return 0 when the count is unknown; the clamp below turns that into
    // 1.
    int cores = logicalCores > 0 ? logicalCores : static_cast<int>(std::thread::hardware_concurrency());
    m_state->logicalCores = std::max(1, cores);
}

ComputingResourceManager::~ComputingResourceManager() = default;

boost::intrusive_ptr<ComputingResourceManager::BusyResource> ComputingResourceManager::Take(Request const& request) {
    return Take(std::vector<Request>{request});
}

boost::intrusive_ptr<ComputingResourceManager::BusyResource>
ComputingResourceManager::Take(std::vector<Request> const& requests) {
    std::vector<Request> locked = requests;
    std::int64_t cpu = 0;
    {
        std::lock_guard lock(m_state->mutex);
        // Recorded before the refusal check and with the amounts as asked, so refused requests
        // show up too.
        m_state->recorded.push_back(requests);
        if (m_state->refuse)
            return nullptr;
        for (Request& r : locked) {
            if (r.resource == IComputingResource::CPU) {
                r.amount = ResolveCpu(r.amount, m_state->logicalCores);
                cpu += r.amount;
            }
        }
        m_state->cpuInUse += cpu;
    }
    // A weak reference lets a lock outlive the manager: once State is gone, releasing does
    // nothing.
    std::weak_ptr<State> weak = m_state;
    // A shared_ptr built with a deleter runs it even for a null pointer. The deleter takes the
    // mutex, so this handle is created only after the block above has unlocked it.
    std::shared_ptr<void> release(nullptr, [weak, cpu](void*) {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->cpuInUse -= cpu;
        }
    });
    return MakeRefCounted<Busy>(std::move(locked), std::move(release));
}

int ComputingResourceManager::GetLogicalCores() const { return m_state->logicalCores; }

std::int64_t ComputingResourceManager::GetCpuInUse() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->cpuInUse;
}

void ComputingResourceManager::SetRefuse(bool refuse) {
    std::lock_guard lock(m_state->mutex);
    m_state->refuse = refuse;
}

std::vector<std::vector<Request>> ComputingResourceManager::GetRecordedRequests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded;
}

// No amounts are resolved here and no manager's count changes: a CPU amount of -2 stays -2.
boost::intrusive_ptr<ComputingResourceManager::BusyResource> MakeBusyResource(std::vector<Request> requests) {
    return MakeRefCounted<Busy>(std::move(requests), nullptr);
}

} // namespace Orvane::Core
