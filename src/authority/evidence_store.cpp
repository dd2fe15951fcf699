// The shared list of decision traces; see evidence_store.h.
#include "authority/evidence_store.h"

#include <utility>

#include "common/memory_release.h"

namespace vok::authority {

namespace {

// A rough size of a trace with its strings and lists: a decision with a few facts and policies.
constexpr size_t kBytesPerTrace = sizeof(DecisionTrace) + 1024;

} // namespace

EvidenceStore::~EvidenceStore() {
    // Only the traces no evaluation's result still shares are freed here.
    size_t freed = 0;
    for (const auto& trace : traces_)
        freed += trace.use_count() == 1;
    traces_ = {};
    if (freed * kBytesPerTrace >= kWorthReleasingBytes) release_free_memory();
}

EvidenceStore::Append EvidenceStore::append(std::shared_ptr<const DecisionTrace> trace) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return Append::Poisoned;
    try {
        traces_.push_back(std::move(trace));
    } catch (...) {
        poisoned_ = true;
        throw;
    }
    return Append::Stored;
}

void EvidenceStore::poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

bool EvidenceStore::poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

size_t EvidenceStore::size() const {
    std::lock_guard lock(mutex_);
    return traces_.size();
}

std::vector<std::shared_ptr<const DecisionTrace>> EvidenceStore::traces() const {
    std::lock_guard lock(mutex_);
    return traces_;
}

} // namespace vok::authority
