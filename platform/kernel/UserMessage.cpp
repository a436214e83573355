#include "platform/kernel/UserMessage.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<MessageBoxPresenter> g_presenter{nullptr};

// Messages shown before any presenter, in fixed storage: they may come from inside the
// allocator, before anything else is set up.
struct HeldMessage {
  char text[512];
  char caption[64];
  UINT type;
};
constexpr int kHeldMessages = 4;
std::mutex g_heldLock;
HeldMessage g_held[kHeldMessages];
int g_heldCount = 0;

// The allocator may say something while another thread forks: the child must not inherit
// the lock held.
void LockHeld() { g_heldLock.lock(); }
void UnlockHeld() { g_heldLock.unlock(); }
const bool g_forkHandlers = (pthread_atfork(LockHeld, UnlockHeld, UnlockHeld), true);

void CopyCut(char* to, std::size_t room, const char* from) {
  std::size_t length = from != nullptr ? strnlen(from, room - 1) : 0;
  if (length > 0) std::memcpy(to, from, length);
  to[length] = '\0';
}

void Hold(const char* text, const char* caption, UINT type) {
  std::lock_guard<std::mutex> guard(g_heldLock);
  if (g_heldCount == kHeldMessages) return;
  HeldMessage& held = g_held[g_heldCount++];
  CopyCut(held.text, sizeof held.text, text);
  CopyCut(held.caption, sizeof held.caption, caption);
  held.type = type;
}

void Write(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  return g_presenter.exchange(presenter);
}

int PresentHeldMessages() {
  MessageBoxPresenter presenter = g_presenter.load();
  if (presenter == nullptr) return 0;
  HeldMessage held[kHeldMessages];
  int count = 0;
  {
    std::lock_guard<std::mutex> guard(g_heldLock);
    count = g_heldCount;
    std::memcpy(held, g_held, sizeof(HeldMessage) * static_cast<std::size_t>(count));
    g_heldCount = 0;
  }
  for (int i = 0; i < count; ++i) presenter(held[i].text, held[i].caption, held[i].type);
  return count;
}

int MessageBoxA(void* /*owner*/, const char* text, const char* caption, UINT type) {
  if (MessageBoxPresenter presenter = g_presenter.load()) return presenter(text, caption, type);
  // Plain writes: this may run inside the allocator, before anything else is set up.
  Write(caption != nullptr ? caption : "");
  Write(": ");
  Write(text != nullptr ? text : "");
  Write("\n");
  Hold(text, caption, type);
  return 1;
}
