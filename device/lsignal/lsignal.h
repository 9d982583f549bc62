// A small thread-safe signal library for the device layer's notifications.
// Receivers run synchronously on the firing thread, in the order they were
// bound, while the signal's mutex is held. Header only; no Qt.
#pragma once

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lsignal {

// Stands where the fired value goes when a member function is bound.
template <int N>
struct placeholder_lsignal {};

}  // namespace lsignal

namespace std {
template <int N>
struct is_placeholder<lsignal::placeholder_lsignal<N>> : integral_constant<int, N + 1> {};
}  // namespace std

namespace lsignal {

// Shared state of one binding: held by the signal's joint, by the returned
// connection and by an owning slot.
struct connection_data {
    bool locked = false;
};

// A handle to bindings. Dropping it leaves the bindings in place.
class connection {
public:
    using cleaner = std::function<void(std::shared_ptr<connection_data>)>;

    connection() = default;
    explicit connection(std::shared_ptr<connection_data> data) : data_(std::move(data)) {}
    virtual ~connection() = default;

    connection(const connection&) = default;
    connection& operator=(const connection&) = default;
    connection(connection&&) = default;
    connection& operator=(connection&&) = default;

    bool is_locked() const { return data_ && data_->locked; }
    void set_lock(bool lock) {
        if (data_) data_->locked = lock;
    }

    // Removes every binding this handle has a cleaner for from its signal.
    void disconnect() {
        auto entries = cleaners_;
        for (auto& entry : entries) entry.first(entry.second);
    }

protected:
    template <typename>
    friend class signal;

    void take(std::shared_ptr<connection_data> data, cleaner clean) {
        data_ = data;
        cleaners_.clear();
        cleaners_.emplace_back(std::move(clean), std::move(data));
    }
    void drop() {
        data_.reset();
        cleaners_.clear();
    }

    std::shared_ptr<connection_data> data_;
    std::vector<std::pair<cleaner, std::shared_ptr<connection_data>>> cleaners_;
};

// An owner of bindings: destroying it removes them from their signals.
class slot : public connection {
public:
    slot() = default;
    slot(const slot&) = delete;
    slot& operator=(const slot&) = delete;
    ~slot() override { disconnect(); }
};

template <typename>
class signal;

template <typename R, typename... Args>
class signal<R(Args...)> {
public:
    using callback_type = std::function<R(Args...)>;

    signal() = default;
    signal(const signal&) = delete;
    signal& operator=(const signal&) = delete;

    ~signal() {
        std::lock_guard<std::mutex> guard(mutex_);
        releaseOwners();
        if (parent_) {
            auto& siblings = parent_->chained_;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        }
        for (signal* child : chained_) child->parent_ = nullptr;
        chained_.clear();
        joints_.clear();
    }

    bool is_locked() const { return locked_; }
    void set_lock(bool lock) { locked_ = lock; }

    // Binds receiver->member; the fired value is passed as its argument.
    template <typename T, typename U>
    connection attach(T* receiver, R (U::*member)(Args...), slot* owner = nullptr) {
        static_assert(sizeof...(Args) == 1, "attach binds members of one argument");
        callback_type fn = std::bind(member, receiver, placeholder_lsignal<0>());
        return connection(create_connection(std::move(fn), owner));
    }

    connection connect(callback_type fn, slot* owner = nullptr) {
        return connection(create_connection(std::move(fn), owner));
    }

    std::shared_ptr<connection_data> create_connection(callback_type&& fn, slot* owner) {
        auto data = std::make_shared<connection_data>();
        if (owner) {
            owner->take(data, [this](std::shared_ptr<connection_data> d) { removeConnection(d); });
        }
        std::lock_guard<std::mutex> guard(mutex_);
        joints_.push_back(joint{std::move(fn), data, owner});
        return data;
    }

    void fire(Args... args) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (locked_) return;
        for (signal* child : chained_) child->fire(args...);
        for (auto& j : joints_) {
            if (j.data->locked) continue;
            j.callback(args...);
        }
    }
    void operator()(Args... args) { fire(args...); }

    void removeConnection(const std::shared_ptr<connection_data>& data) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = std::find_if(joints_.begin(), joints_.end(),
                               [&](const joint& j) { return j.data == data; });
        if (it == joints_.end()) return;
        if (it->owner) it->owner->drop();
        joints_.erase(it);
    }

    void detachAll() {
        std::lock_guard<std::mutex> guard(mutex_);
        releaseOwners();
        joints_.clear();
        for (signal* child : chained_) child->parent_ = nullptr;
        chained_.clear();
    }

    size_t receiverCount() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return joints_.size();
    }

private:
    struct joint {
        callback_type callback;
        std::shared_ptr<connection_data> data;
        slot* owner;
    };

    void releaseOwners() {
        for (auto& j : joints_) {
            if (j.owner) j.owner->drop();
        }
    }

    mutable std::mutex mutex_;
    bool locked_ = false;
    std::list<joint> joints_;
    signal* parent_ = nullptr;
    std::vector<signal*> chained_;
};

}  // namespace lsignal
