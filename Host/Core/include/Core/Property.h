#pragma once
// A named tree of typed values with deep value semantics: copying a Property
// copies the whole subtree, so two copies never share anything.
//
// Values are bool, int64, double or string. Reading converts between bool and
// the numbers; reading a string as a number (or the reverse), or reading a node
// without a value, throws PropertyException.
#include <Core/Exception.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace Orvane::Core {

class PropertyException : public Orvane::Exception {};

class Property {
public:
    using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

    Property() = default;
    explicit Property(std::string name) : m_name(std::move(name)) {}
    template <class T>
    Property(std::string name, T&& value) : m_name(std::move(name)) { SetValue(std::forward<T>(value)); }

    std::string const& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Value of this node.
    bool HasValue() const { return !std::holds_alternative<std::monostate>(m_value); }
    Value const& GetValue() const { return m_value; }
    void SetValue(bool v) { m_value = v; }
    void SetValue(char const* v) { m_value = std::string(v); }
    void SetValue(std::string v) { m_value = std::move(v); }
    void SetValue(double v) { m_value = v; }
    void SetValue(float v) { m_value = static_cast<double>(v); }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    void SetValue(T v) { m_value = static_cast<std::int64_t>(v); }
    void ClearValue() { m_value = std::monostate{}; }

    bool GetBool() const;
    int GetInt() const;  // throws when the value does not fit an int
    std::int64_t GetInt64() const;
    double GetDouble() const;
    std::string GetString() const;

    // Children, in insertion order. Names are not required to be unique: Add
    // appends, the name-based accessors use the first child of that name.
    bool ChildExists(std::string const& name) const { return Find(name) != nullptr; }
    Property& operator[](std::string const& name);              // creates the child when missing
    Property const& operator[](std::string const& name) const;  // throws when missing
    Property const* Find(std::string const& name) const;
    Property* Find(std::string const& name);

    // Sets (or creates) the child `name` to hold `value`; its own children stay.
    template <class T>
    Property& SetChild(std::string const& name, T&& value) {
        Property& child = (*this)[name];
        child.SetValue(std::forward<T>(value));
        return child;
    }
    // Replaces (or creates) the child of child.Name() with the whole subtree.
    Property& SetChild(Property child);
    // Appends a subtree, whatever children of that name already exist.
    Property& Add(Property child);
    bool RemoveChild(std::string const& name);

    std::vector<Property> const& Children() const { return m_children; }
    std::vector<Property>& Children() { return m_children; }

    friend bool operator==(Property const&, Property const&) = default;

    // Indented text of the whole tree, for logs.
    std::string ToString() const;

private:
    std::string m_name;
    Value m_value;
    std::vector<Property> m_children;
};

std::ostream& operator<<(std::ostream& out, Property const& property);

} // namespace Orvane::Core
