/*
 * Implements reading, child lookup and printing for the property tree. Numeric getters go through
 * ReadNumber, which visits the stored variant and converts it, while failed reads and missing
 * children end in Fail, which throws a PropertyException naming the node. Name-based access is a
 * linear scan that stops at the first match, so later children of the same name are reached only
 * through Children().
 */
#include <Core/Property.h>

#include <boost/throw_exception.hpp>

#include <limits>
#include <ostream>
#include <sstream>

namespace Orvane::Core {

namespace {

[[noreturn]] void Fail(std::string const& name, char const* what) {
    PropertyException e;
    e << DescriptionInfo("Property '" + name + "': " + what);
    boost::throw_exception(e, BOOST_CURRENT_LOCATION);
}

template <class Number>
Number ReadNumber(Property const& p) {
    return std::visit(
        [&](auto const& v) -> Number {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                Fail(p.Name(), "no value");
            else if constexpr (std::is_same_v<V, std::string>)
                Fail(p.Name(), "holds a string, not a number");
            else
                return static_cast<Number>(v);
        },
        p.GetValue());
}

void Print(std::ostream& out, Property const& p, int depth) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << (p.Name().empty() ? "<unnamed>" : p.Name());
    std::visit(
        [&](auto const& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>)
                out << " = \"" << v << '"';
            else if constexpr (std::is_same_v<V, bool>)
                out << " = " << (v ? "true" : "false");
            else if constexpr (!std::is_same_v<V, std::monostate>)
                out << " = " << v;
        },
        p.GetValue());
    out << '\n';
    for (Property const& child : p.Children())
        Print(out, child, depth + 1);
}

} // namespace

// Reads through double so that fractions count: 0.5 is true, whereas a conversion to an integer
// would make it 0.
bool Property::GetBool() const { return ReadNumber<double>(*this) != 0.0; }

// A stored double is truncated toward zero before the range check, so 3.9 reads as 3.
int Property::GetInt() const {
    std::int64_t const v = GetInt64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        Fail(m_name, "value does not fit an int");
    return static_cast<int>(v);
}

std::int64_t Property::GetInt64() const {
    if (auto const* d = std::get_if<double>(&m_value)) {
        // Converting an out-of-range double to an integer is undefined, so it is rejected first.
        // The bounds lie just inside the int64 limits of about 9.22e18, and the negated form also
        // catches NaN, for which both comparisons are false.
        if (!(*d >= -9.2e18 && *d <= 9.2e18))
            Fail(m_name, "value does not fit an int64");
    }
    return ReadNumber<std::int64_t>(*this);
}

double Property::GetDouble() const { return ReadNumber<double>(*this); }

std::string Property::GetString() const {
    if (auto const* s = std::get_if<std::string>(&m_value))
        return *s;
    Fail(m_name, HasValue() ? "holds a number, not a string" : "no value");
}

Property const* Property::Find(std::string const& name) const {
    for (Property const& child : m_children)
        if (child.m_name == name)
            return &child;
    return nullptr;
}

Property* Property::Find(std::string const& name) {
    // Dropping const is allowed because this overload is only called on a non-const node, whose
    // children are non-const too.
    return const_cast<Property*>(static_cast<Property const*>(this)->Find(name));
}

Property& Property::operator[](std::string const& name) {
    if (Property* child = Find(name))
        return *child;
    // Growing the vector may move the siblings, so references to children obtained earlier must
    // not be used after a new child is added.
    return m_children.emplace_back(name);
}

Property const& Property::operator[](std::string const& name) const {
    if (Property const* child = Find(name))
        return *child;
    Fail(m_name, ("no child '" + name + "'").c_str());
}

Property& Property::SetChild(Property child) {
    // Assigning in place keeps the child's position among its siblings. The argument is a value,
    // so it may be copied from this same tree.
    if (Property* existing = Find(child.m_name))
        return *existing = std::move(child);
    return m_children.emplace_back(std::move(child));
}

Property& Property::Add(Property child) { return m_children.emplace_back(std::move(child)); }

bool Property::RemoveChild(std::string const& name) {
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->m_name == name) {
            m_children.erase(it);
            // Returns at once because erase invalidates the iterator; a second child of that name
            // stays.
            return true;
        }
    }
    return false;
}

std::string Property::ToString() const {
    std::ostringstream out;
    // Depth 0 starts at the margin and each level adds two spaces, so a child b holding 1 prints
    // as "  b = 1".
    Print(out, *this, 0);
    return out.str();
}

std::ostream& operator<<(std::ostream& out, Property const& property) {
    Print(out, property, 0);
    return out;
}

} // namespace Orvane::Core
