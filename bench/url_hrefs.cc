// Parses URLs as the product does, for bench/url_corpus.mjs to set beside the reference parser.
// Standard input holds records "<byte count>\n<input bytes>", since an input may hold any byte,
// a line break too; standard output gets one line a record: the href, or "!" and the error text
// (an href always starts with a scheme, never with "!").
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/url.h"

int main() {
  std::string input;
  for (;;) {
    unsigned long size = 0;
    if (std::scanf("%lu", &size) != 1 || std::getchar() != '\n') break;
    input.resize(size);
    if (std::fread(input.data(), 1, size, stdin) != size) {
      std::fputs("url_hrefs: input cut short\n", stderr);
      return 1;
    }
    auto url = velto::net::Url::parse(input);
    if (url) {
      std::fputs(url->href().c_str(), stdout);
    } else {
      std::fputc('!', stdout);
      std::fputs(url.error().c_str(), stdout);
    }
    std::fputc('\n', stdout);
  }
  return std::ferror(stdout) != 0 || std::fflush(stdout) != 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}
