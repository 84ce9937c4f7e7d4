// Leaks one g_malloc block and one GStreamer element on purpose. The sanitizer pass must report
// both with these functions in their stacks: its suppressions hide only the libraries' one-time
// caches, never what the program allocates through a library.
#include <gst/gst.h>

namespace {

void* volatile g_pKept = nullptr;

__attribute__((noinline)) void LeakGMallocBlock()
{
  g_pKept = g_malloc(64);
}

__attribute__((noinline)) void LeakGstElement()
{
  g_pKept = gst_element_factory_make("valve", nullptr);
}

}  // namespace

int main()
{
  gst_init(nullptr, nullptr);
  LeakGMallocBlock();
  LeakGstElement();
  g_pKept = nullptr;
  return 0;
}
