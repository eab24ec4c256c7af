#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace tc {

// A registry of the app-wide services, one object per type, looked up by type
// (the app registers TunecrateController here at start-up; screens look it up).
// Used from the UI thread only; nothing is locked.
class ServiceLocator {
public:
    // The one registry of the process.
    static ServiceLocator& instance();

    // Registers service under T. A second registration of the same type is
    // refused (returns false, the first one stays): the app-wide objects are
    // never replaced while the app runs.
    template <typename T> bool add(std::shared_ptr<T> service) {
        if (!service) {
            return false;
        }
        return m_services.emplace(std::type_index(typeid(T)), std::move(service)).second;
    }

    // The service registered under T, or nullptr.
    template <typename T> T* find() const {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // The service registered under T; throws std::logic_error when there is
    // none (a wiring fault at start-up, not a user error).
    template <typename T> T& get() const {
        if (T* service = find<T>()) {
            return *service;
        }
        throw std::logic_error(std::string("No service registered for ") + typeid(T).name());
    }

    // Removes the service of type T; false when there was none.
    template <typename T> bool remove() { return m_services.erase(std::type_index(typeid(T))) > 0; }

    // Removes every service (for tests that need a fresh registry).
    void clear() { m_services.clear(); }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
};

} // namespace tc
