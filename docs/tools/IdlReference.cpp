// qel-idl-reference IDL OUTPUT: writes the object-model reference of the library that the IDL
// file defines, as Markdown, to OUTPUT (its directory is created when missing).
#include "docs/tools/IdlParser.h"
#include "docs/tools/ReferenceWriter.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qel-idl-reference IDL OUTPUT\n";
        return 2;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[2];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "qel-idl-reference: cannot read " << input.string() << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        qel::idl::Library library = qel::idl::parseIdl(text.str(), input.filename().string());
        std::string reference = qel::idl::writeReference(library, input.filename().string());
        if (output.has_parent_path())
            std::filesystem::create_directories(output.parent_path());
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out << reference;
        out.close();
        if (!out) {
            std::cerr << "qel-idl-reference: cannot write " << output.string() << "\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "qel-idl-reference: " << error.what() << "\n";
        std::filesystem::remove(output);
        return 1;
    }
    return 0;
}
