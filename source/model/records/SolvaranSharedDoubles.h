#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

/**
    A list of numbers whose copies share one block of memory: a copy costs a pointer, and a change
    made through one copy is made on values of its own, which the other copies never see. Key
    evidence is held this way. It is most of what a library's tracks weigh (three lists of 96
    numbers a track), and a library is held in several places at once: the snapshot or reading
    the rows came from, the Library page's rows, the planning tracks. Shared, each track's
    evidence is in memory once however often the track is copied.

    Reads work as on the same std::vector<double>. Writes go through edit() or the few writing
    members below; there is no writing operator[], so reading a list never copies it.

    Threads: a plain value. Any thread may copy or drop its own copy of values other threads
    hold; one copy is written by one thread at a time, as any value.
*/
class SolvaranSharedDoubles
{
public:
    using const_iterator = std::vector<double>::const_iterator;

    SolvaranSharedDoubles() = default;
    SolvaranSharedDoubles (std::vector<double> values);
    SolvaranSharedDoubles (std::initializer_list<double> values);
    SolvaranSharedDoubles (size_t count, double value);

    SolvaranSharedDoubles& operator= (std::vector<double> values);
    SolvaranSharedDoubles& operator= (std::initializer_list<double> values);

    const std::vector<double>& values() const noexcept  { return shared != nullptr ? *shared : none(); }
    operator const std::vector<double>&() const noexcept { return values(); }

    size_t size() const noexcept                       { return values().size(); }
    bool empty() const noexcept                        { return values().empty(); }
    const double& operator[] (size_t i) const noexcept { return values()[i]; }
    const double* data() const noexcept                { return values().data(); }
    const double& front() const noexcept               { return values().front(); }
    const double& back() const noexcept                { return values().back(); }
    const_iterator begin() const noexcept              { return values().begin(); }
    const_iterator end() const noexcept                { return values().end(); }

    /** The values to change, made this copy's own first when another copy shares them. */
    std::vector<double>& edit();

    void assign (size_t count, double value)           { edit().assign (count, value); }
    template <typename Iterator>
    void assign (Iterator first, Iterator last)        { edit().assign (first, last); }
    void push_back (double value)                      { edit().push_back (value); }
    void resize (size_t count)                         { edit().resize (count); }
    void clear() noexcept                              { shared.reset(); }

    /** Both copies hold the very same block (not merely equal values). */
    bool sharesValuesWith (const SolvaranSharedDoubles& other) const noexcept
    {
        return shared != nullptr && shared == other.shared;
    }

    /** Takes the other copy's block when the values are the same to the bit, so they are held
        once. */
    void shareIfEqual (const SolvaranSharedDoubles& other);

    friend bool operator== (const SolvaranSharedDoubles& a, const SolvaranSharedDoubles& b) noexcept
    {
        return a.shared == b.shared || a.values() == b.values();
    }

    friend bool operator!= (const SolvaranSharedDoubles& a, const SolvaranSharedDoubles& b) noexcept { return ! (a == b); }
    friend bool operator== (const SolvaranSharedDoubles& a, const std::vector<double>& b) noexcept   { return a.values() == b; }
    friend bool operator== (const std::vector<double>& a, const SolvaranSharedDoubles& b) noexcept   { return a == b.values(); }

private:
    friend class SolvaranSharedDoublesPool;

    explicit SolvaranSharedDoubles (std::shared_ptr<std::vector<double>> block) noexcept : shared (std::move (block)) {}
    static const std::vector<double>& none() noexcept;

    std::shared_ptr<std::vector<double>> shared;   // null for an empty list that was never written
};

/**
    Hands out lists read from bytes so that equal lists read at different times share one block:
    a library read again after a change holds the evidence of every unchanged track once, not
    twice while the earlier reading is still in use. It keeps no list alive: it only finds the
    lists something else still holds. A list it handed out is never changed in place, not even by
    its only holder, since the pool may hand it out again at any moment.

    Threads: one thread at a time. The lists it hands out are plain SolvaranSharedDoubles.
*/
class SolvaranSharedDoublesPool
{
public:
    /** A list of the `count` values at `values` (in memory order): one still held elsewhere with
        the same values when there is one, else a new one that later calls will find. */
    SolvaranSharedDoubles take (const double* values, size_t count);

    /** Forgets the lists nothing holds any more; call between readings. */
    void forgetUnused();

    size_t size() const noexcept { return held.size(); }

private:
    // By the hash of the values' bytes; of two lists with one hash, the later is kept.
    std::unordered_map<std::uint64_t, std::weak_ptr<std::vector<double>>> held;
};
