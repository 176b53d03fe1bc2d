#pragma once
// The host's permission channel, scripted on virtual time: each call takes
// the next answer queued for its permission name and gives it after that
// answer's delay, or fails with it.
#include <chrono>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "async/async.h"
#include "feature/plugins/classroom_media_permissions.h"

namespace permissiontest {

struct ChannelAnswer {
    std::string reply;  // the reply text, or the failure's message
    std::chrono::milliseconds after{0};
    bool fails = false;
};

class ScriptedPermissionChannel final : public app::MediaPermissionChannel {
public:
    explicit ScriptedPermissionChannel(async::Scheduler& scheduler) : scheduler_(scheduler) {}

    void queue(const std::string& name, ChannelAnswer answer) { answers_[name].push_back(std::move(answer)); }

    QCoro::Task<std::string> status(std::string name) override { return answer("status", std::move(name)); }
    QCoro::Task<std::string> request(std::string name) override { return answer("request", std::move(name)); }
    // Not scripted: the holders tested over this channel never open settings.
    QCoro::Task<bool> openSettings(std::string name) override {
        calls.push_back("openSettings " + name);
        throw std::logic_error("openSettings is not scripted");
    }

    // Every call as "<method> <name>", in call order.
    std::vector<std::string> calls;

private:
    QCoro::Task<std::string> answer(std::string method, std::string name) {
        calls.push_back(method + " " + name);
        auto& queued = answers_[name];
        if (queued.empty()) throw std::logic_error("no answer queued for " + name);
        const ChannelAnswer next = queued.front();
        queued.pop_front();
        if (next.after.count() > 0) {
            QCoro::Task<void> delay = async::sleep(scheduler_, next.after);
            co_await std::move(delay);
        }
        if (next.fails) throw std::runtime_error(next.reply);
        co_return next.reply;
    }

    async::Scheduler& scheduler_;
    std::map<std::string, std::deque<ChannelAnswer>> answers_;
};

}  // namespace permissiontest
