// _load_rules_to_ram: reads rules.bin next to the module and undoes its
// layers (XOR with the key, zlib, UTF-8, JSON) into the three rule structures;
// the word lists of detection and of names come from the same file, read once
// more for both.
// Nothing here is guarded: every error reaches the caller as the host raised it.
#include <cstddef>
#include <iterator>
#include <string>

#include "core/method_bodies.h"
#include "engine/detection_words.h"
#include "host/host.h"

namespace engine {

namespace {

using host::Ref;

// The one-byte key every byte of the rule file is combined with; the rule
// compiler (kvr/rulefile.py) uses the same value.
constexpr unsigned char rule_file_key = 0x5A;

struct SetMember {
    const char* mode;
    const char* member;
};

const SetMember stopword_members[] = {{"min", "S_MIN"}, {"mid", "S_MID"}, {"max", "S_MAX"}};
const SetMember pattern_members[] = {{"min", "P_MIN"}, {"mid", "P_MID"}, {"max", "P_MAX"}};

Ref rule_file_path(PyObject* engine)
{
    // Each result is checked before the next lookup: an attribute lookup made
    // while an error is pending may clear it, leaving NULL without an error.
    Ref base_dir = host::attr(engine, "base_dir");
    if (!base_dir) {
        return base_dir;
    }
    Ref join = host::module_attr("os", "path");
    if (!join) {
        return join;
    }
    join = host::attr(join.get(), "join");
    if (!join) {
        return Ref();
    }
    return host::call(join.get(), {base_dir.get(), host::constant("rules.bin")});
}

// with open(path, "rb") as file: return file.read()
Ref read_whole_file(PyObject* path)
{
    Ref open_file = host::builtin("open");
    if (!open_file) {
        return Ref();
    }
    Ref file = host::call(open_file.get(), {path, host::constant("rb")});
    if (!file) {
        return Ref();
    }
    Ref entered = host::call_method(file.get(), "__enter__");
    if (!entered) {
        return Ref();
    }
    Ref content = host::call_method(entered.get(), "read");
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    Ref closed = host::call_method(file.get(), "__exit__", {Py_None, Py_None, Py_None});
    if (!closed) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return Ref();
    }
    PyErr_Restore(type, value, traceback);
    return content;
}

Ref unscramble(PyObject* content)
{
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(content, &bytes, &size) < 0) {
        return Ref();
    }
    std::string plain(bytes, static_cast<size_t>(size));
    for (char& byte : plain) {
        byte = static_cast<char>(static_cast<unsigned char>(byte) ^ rule_file_key);
    }
    return Ref::steal(PyBytes_FromStringAndSize(plain.data(), size));
}

// The JSON document of the rule file at `path`.
Ref read_document(PyObject* path)
{
    Ref content = read_whole_file(path);
    if (!content) {
        return content;
    }
    Ref compressed = unscramble(content.get());
    if (!compressed) {
        return compressed;
    }
    Ref decompress = host::module_attr("zlib", "decompress");
    if (!decompress) {
        return decompress;
    }
    Ref decompressed = host::call(decompress.get(), {compressed.get()});
    if (!decompressed) {
        return decompressed;
    }
    Ref text = host::call_method(decompressed.get(), "decode", {host::constant("utf-8")});
    if (!text) {
        return text;  // UnicodeDecodeError, pending as raised
    }
    Ref loads = host::module_attr("json", "loads");
    if (!loads) {
        return loads;
    }
    return host::call(loads.get(), {text.get()});
}

Ref member(PyObject* document, const char* name)
{
    return Ref::steal(PyObject_GetItem(document, host::constant(name)));
}

// {"min": ..., "mid": ..., "max": ...}, each value the member itself or a set of it.
Ref mode_map(PyObject* document, const SetMember (&members)[3], bool as_set)
{
    Ref map = Ref::steal(PyDict_New());
    if (!map) {
        return map;
    }
    for (const SetMember& entry : members) {
        Ref value = member(document, entry.member);
        if (value && as_set) {
            value = Ref::steal(PySet_New(value.get()));
        }
        if (!value || !host::set_item(map.get(), entry.mode, value.get())) {
            return Ref();
        }
    }
    return map;
}

// set.update(words), for a list of words.
bool add_words(PyObject* set, PyObject* words) { return bool(host::call_method(set, "update", {words})); }

// One set of all the words of `group` (a mapping of language to words, or a
// list of words), or an empty one when the group is missing.
Ref union_of(PyObject* foreign, const char* group)
{
    Ref words = Ref::steal(PySet_New(nullptr));
    if (!words || !foreign) {
        return words;
    }
    PyObject* lists = PyDict_GetItemWithError(foreign, host::constant(group));  // borrowed
    if (!lists) {
        return PyErr_Occurred() ? Ref() : std::move(words);
    }
    if (!PyDict_Check(lists)) {
        return add_words(words.get(), lists) ? std::move(words) : Ref();
    }
    PyObject *language, *list;  // borrowed
    Py_ssize_t position = 0;
    while (PyDict_Next(lists, &position, &language, &list)) {
        if (!add_words(words.get(), list)) {
            return Ref();
        }
    }
    return words;
}

}  // namespace

const char* const detection_word_groups[7] = {
    "foreign_function", "foreign_common", "turkic", "suffix_lookalikes", "turkish_function", "shared_with_azerbaijani",
    "turkic_stems",
};

Ref read_word_list_document(PyObject* engine)
{
    Ref path = rule_file_path(engine);
    Ref document = path ? read_document(path.get()) : Ref();
    if (document || !PyErr_ExceptionMatches(PyExc_OSError)) {
        return document;
    }
    // An engine whose subclass brings its rules from elsewhere may have no
    // rule file: it then has no word lists either.
    PyErr_Clear();
    return Ref::borrow(Py_None);
}

namespace {

// {group: set} for each of `groups`, from the document's `member_name` member
// (an object of groups). A document without the member (an older or a
// hand-made rule file), or None, gives empty sets.
Ref word_groups_of(PyObject* document, const char* member_name, const char* const* groups, std::size_t group_count)
{
    PyObject* lists = PyDict_Check(document) ? PyDict_GetItemWithError(document, host::constant(member_name))
                                             : nullptr;  // borrowed
    if (PyErr_Occurred()) {
        return Ref();
    }
    if (lists && !PyDict_Check(lists)) {
        std::string message = std::string("the rule file's ") + member_name + " member must be an object";
        PyErr_SetString(PyExc_TypeError, message.c_str());
        return Ref();
    }
    Ref result = Ref::steal(PyDict_New());
    if (!result) {
        return result;
    }
    for (std::size_t index = 0; index < group_count; ++index) {
        Ref words = union_of(lists, groups[index]);
        if (!words || !host::set_item(result.get(), groups[index], words.get())) {
            return Ref();
        }
    }
    return result;
}

}  // namespace

Ref detection_words_of(PyObject* document)
{
    return word_groups_of(document, "DETECTION", detection_word_groups, std::size(detection_word_groups));
}

const char* const name_word_groups[2] = {"names", "titles"};

Ref proper_names_of(PyObject* document)
{
    return word_groups_of(document, "NAMES", name_word_groups, std::size(name_word_groups));
}

PyObject* load_rules_to_ram(PyObject* engine, PyObject* const*)
{
    Ref path = rule_file_path(engine);
    if (!path) {
        return nullptr;
    }
    Ref document = read_document(path.get());
    if (!document) {
        return nullptr;
    }
    Ref stopwords_map = mode_map(document.get(), stopword_members, true);
    if (!stopwords_map) {
        return nullptr;
    }
    Ref patterns_map = mode_map(document.get(), pattern_members, false);
    if (!patterns_map) {
        return nullptr;
    }
    Ref words = member(document.get(), "WORDS");
    if (!words) {
        return nullptr;
    }
    Ref core_turkish_words = Ref::steal(PySet_New(words.get()));
    if (!core_turkish_words) {
        return nullptr;
    }
    return PyTuple_Pack(3, stopwords_map.get(), patterns_map.get(), core_turkish_words.get());
}

}  // namespace engine
