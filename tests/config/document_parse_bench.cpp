// How long the worst documents the limits still admit take to open: each
// shape fills the size limit in the way that costs the parser most. Prints
// median and worst of the runs per shape; the goal is well under 100 ms.
//
//   document_parse_bench [runs]     (default 20)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "platform/fake_files.h"
#include "zan_test_support/series_summary.h"

namespace {

const std::filesystem::path PROGRAM = "/opt/palmkey";

// Attribute names that share all but their last characters: the parser's
// duplicate check compares each new name with every earlier one of its
// element, and shared prefixes make each comparison as long as it can be.
std::string ElementWithAttributes(std::size_t count, std::size_t nameLength) {
    std::string element = "<E";
    for (std::size_t index = 0; index < count; ++index) {
        std::string name(nameLength, 'n');
        const std::string number = std::to_string(index);
        name.replace(name.size() - number.size(), number.size(), number);
        element += " " + name + "=''";
    }
    return element + "/>";
}

std::string FillWith(const std::string& piece) {
    const std::string head = "<Config>";
    const std::string tail = "</Config>";
    std::string text = head;
    while (text.size() + piece.size() + tail.size() <= CONFIG_DOCUMENT_MAX_BYTES) {
        text += piece;
    }
    return text + tail;
}

std::string Nested(std::size_t depth) {
    std::string open;
    std::string close;
    for (std::size_t level = 0; level < depth; ++level) {
        open += "<n>";
        close.insert(0, "</n>");
    }
    return open + close;
}

struct Shape {
    const char* name;
    std::string text;
};

std::vector<Shape> Shapes() {
    const std::size_t most = CONFIG_ELEMENT_MAX_ATTRIBUTES;
    return {
        {"most attributes per element, short names", FillWith(ElementWithAttributes(most, 4))},
        {"most attributes per element, long names", FillWith(ElementWithAttributes(most, 64))},
        {"one element, names of 1000 bytes",
         "<Config>" + ElementWithAttributes(most, (CONFIG_DOCUMENT_MAX_BYTES - 100) / most - 4) +
             "</Config>"},
        {"most elements", FillWith("<a/>")},
        {"deepest nesting, repeated", FillWith(Nested(90))},
        {"character references", FillWith("<t v='&#x4E2D;&#x6587;&amp;'/>")},
    };
}

double OpenMilliseconds(const std::string& text) {
    zan::FakeFiles files;
    files.AddFile(PROGRAM / "Palmkey.xml", text);
    ConfigDocument doc(files);
    const auto start = std::chrono::steady_clock::now();
    OpenConfigDocument(doc, L"Palmkey.xml", L"\\ZanSoftware\\Drivers\\",
                       L"\\ZanSoftware\\Drivers\\Palmkey.xml", true, {PROGRAM, "/home/t"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (doc.state != ConfigDocumentState::Parsed) {
        std::fprintf(stderr, "document_parse_bench: a shape did not parse: %s\n",
                     DescribeConfigDocumentState(doc.state).c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("opening documents at the limits (%zu bytes, %zu attributes), %d runs each\n",
                CONFIG_DOCUMENT_MAX_BYTES, CONFIG_ELEMENT_MAX_ATTRIBUTES, runs);
    for (const Shape& shape : Shapes()) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            times.push_back(OpenMilliseconds(shape.text));
        }
        const zan_test::SeriesSummary summary = zan_test::Summarise(times);
        std::printf("  %-42s %7zu bytes  median %7.2f ms  worst %7.2f ms\n", shape.name,
                    shape.text.size(), summary.median, summary.worst);
    }
    return 0;
}
