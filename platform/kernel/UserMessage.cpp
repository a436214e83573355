#include "platform/kernel/UserMessage.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<MessageBoxPresenter> g_presenter{nullptr};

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

int MessageBoxA(void* /*owner*/, const char* text, const char* caption, UINT type) {
  if (MessageBoxPresenter presenter = g_presenter.load()) return presenter(text, caption, type);
  // Plain writes: this may run inside the allocator, before anything else is set up.
  Write(caption);
  Write(": ");
  Write(text);
  Write("\n");
  return 1;
}
