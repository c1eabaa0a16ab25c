// A task command runs on a thread of its own, named after the command, that needs nothing of the
// caller's frame once the dispatcher has returned.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_handle.h"
#include "bridge/dispatcher.h"
#include "common/unique_fd.h"
#include "fixtures/waits.h"
#include "sftp/sftp_state.h"

namespace skelvane::bridge {
namespace {

using namespace std::chrono_literals;

class PromiseChannel final : public ReplyChannel {
public:
  explicit PromiseChannel(std::promise<std::pair<bool, std::string>>& p) : promise_(p) {}
  void send(bool ok, std::string json) override { promise_.set_value({ok, std::move(json)}); }

private:
  std::promise<std::pair<bool, std::string>>& promise_;
};

// What the task reaches of the test: the shared state it is handed and the answer's promise.
struct Reached {
  app::AppHandle handle;
  sftp::SftpState sftp;
  std::promise<std::pair<bool, std::string>> answer;
};

bool thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return true;
  }
  return false;
}

TEST(DispatchTask, RunsOnANamedThreadThatOwnsItsRegistry) {
  // The kernel takes the connection, nobody speaks: the task waits in the SSH handshake.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

  // Kept for the rest of the program when the task never answers: it would still reach them.
  auto reached = std::make_unique<Reached>();
  std::string args = R"({"id":1,"host":"127.0.0.1","port":)" + std::to_string(ntohs(addr.sin_port)) +
                     R"(,"user":"u","authType":"password","tunnelEnabled":false})";
  {
    auto registry = std::make_unique<Context>();
    registry->sftp = &reached->sftp;
    registry->app = &reached->handle;
    Reply reply(std::make_unique<PromiseChannel>(reached->answer));
    ASSERT_TRUE(invoke_handler(*registry, "sftp_connect", args, reply));
  }  // the caller's registry is gone before the task reads it

  EXPECT_TRUE(skelvane::testing::wait_until([] { return thread_named("sftp_connect"); },
                                            [] { return std::string("no thread named sftp_connect"); }));

  listener.reset();  // resets the waiting connection: the handshake fails and the task answers
  auto reply = reached->answer.get_future();
  if (reply.wait_for(skelvane::testing::kHangStop) != std::future_status::ready) {
    static auto* left = new std::vector<std::unique_ptr<Reached>>;  // reachable: no leak
    left->push_back(std::move(reached));
    FAIL() << "the task never answered; its thread "
           << (thread_named("sftp_connect") ? "still runs" : "has ended");
  }
  auto [ok, json] = reply.get();
  EXPECT_FALSE(ok);
  EXPECT_NE(json, "");
}

}  // namespace
}  // namespace skelvane::bridge
