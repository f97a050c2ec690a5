#include "model/records/SolvaranSharedDoubles.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string_view>

namespace
{
    bool sameBits (const std::vector<double>& a, const double* values, size_t count) noexcept
    {
        return a.size() == count && (count == 0 || std::memcmp (a.data(), values, count * sizeof (double)) == 0);
    }

    std::uint64_t hashOf (const double* values, size_t count) noexcept
    {
        return std::hash<std::string_view>() ({ reinterpret_cast<const char*> (values), count * sizeof (double) });
    }

    // Marks the blocks a pool hands out: a pool may hand such a block to another holder at any
    // moment from its own thread, so a holder never changes one in place, even the only holder.
    struct PooledBlockDelete
    {
        void operator() (std::vector<double>* block) const noexcept { delete block; }
    };
}

SolvaranSharedDoubles::SolvaranSharedDoubles (std::vector<double> v)
    : shared (v.empty() ? nullptr : std::make_shared<std::vector<double>> (std::move (v)))
{
}

SolvaranSharedDoubles::SolvaranSharedDoubles (std::initializer_list<double> v)
    : SolvaranSharedDoubles (std::vector<double> (v))
{
}

SolvaranSharedDoubles::SolvaranSharedDoubles (size_t count, double value)
    : SolvaranSharedDoubles (std::vector<double> (count, value))
{
}

SolvaranSharedDoubles& SolvaranSharedDoubles::operator= (std::vector<double> v)
{
    return *this = SolvaranSharedDoubles (std::move (v));
}

SolvaranSharedDoubles& SolvaranSharedDoubles::operator= (std::initializer_list<double> v)
{
    return *this = SolvaranSharedDoubles (std::vector<double> (v));
}

std::vector<double>& SolvaranSharedDoubles::edit()
{
    if (shared == nullptr)
        shared = std::make_shared<std::vector<double>>();
    else if (shared.use_count() != 1 || std::get_deleter<PooledBlockDelete> (shared) != nullptr)
        shared = std::make_shared<std::vector<double>> (*shared);
    else
        // The last other copy may have been dropped on another thread just now: what that
        // thread read of the values happens before they change here.
        std::atomic_thread_fence (std::memory_order_acquire);

    return *shared;
}

void SolvaranSharedDoubles::shareIfEqual (const SolvaranSharedDoubles& other)
{
    if (other.shared != nullptr && shared != other.shared && sameBits (*other.shared, data(), size()))
        shared = other.shared;
}

const std::vector<double>& SolvaranSharedDoubles::none() noexcept
{
    static const std::vector<double> empty;
    return empty;
}

SolvaranSharedDoubles SolvaranSharedDoublesPool::take (const double* values, size_t count)
{
    if (count == 0)
        return {};

    auto& entry = held[hashOf (values, count)];

    if (auto found = entry.lock(); found != nullptr && sameBits (*found, values, count))
        return SolvaranSharedDoubles (std::move (found));

    std::shared_ptr<std::vector<double>> made (new std::vector<double> (values, values + count), PooledBlockDelete());
    entry = made;
    return SolvaranSharedDoubles (std::move (made));
}

void SolvaranSharedDoublesPool::forgetUnused()
{
    for (auto i = held.begin(); i != held.end();)
        i = i->second.expired() ? held.erase (i) : std::next (i);
}
