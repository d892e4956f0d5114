// __init__: prepares everything the per-prompt work needs, once per engine.
#include "core/method_bodies.h"
#include "engine/detection_words.h"
#include "engine/language_arbiter.h"
#include "host/host.h"
#include "host/silenced_call.h"

namespace engine {

namespace {

using host::Ref;

// "Starting the Zeyrek engine failed; the system will run in protection mode: "
constexpr const char* analyser_warning = "[UYARI] Zeyrek motoru başlatılamadı, sistem koruma modunda çalışacak: ";

struct ModelEncoding {
    const char* model;
    const char* encoding;
};

const ModelEncoding model_encodings[] = {
    {"gpt-4o", "o200k_base"},
    {"gpt-4o-mini", "o200k_base"},
    {"gpt-4", "cl100k_base"},
    {"gpt-4-turbo", "cl100k_base"},
    {"gpt-3.5-turbo", "cl100k_base"},
};

Ref os_path_function(const char* name)
{
    Ref path = host::module_attr("os", "path");
    if (!path) {
        return path;
    }
    return host::attr(path.get(), name);
}

// os.path.dirname(os.path.abspath(__file__))
//
// Here and below, each result is checked before the next call into the host:
// an attribute lookup made while an error is pending may clear it (the host's
// type lookup drops errors), and the caller would get NULL with no error set.
Ref module_directory()
{
    Ref file = host::global("__file__");
    if (!file) {
        return file;
    }
    Ref abspath = os_path_function("abspath");
    if (!abspath) {
        return abspath;
    }
    Ref absolute = host::call(abspath.get(), {file.get()});
    if (!absolute) {
        return absolute;
    }
    Ref dirname = os_path_function("dirname");
    if (!dirname) {
        return dirname;
    }
    return host::call(dirname.get(), {absolute.get()});
}

// engine.<target> = os.path.join(engine.<source>, name)
bool set_joined_path(PyObject* engine, const char* target, const char* source, const char* name)
{
    Ref directory = host::attr(engine, source);
    if (!directory) {
        return false;
    }
    Ref join = os_path_function("join");
    if (!join) {
        return false;
    }
    Ref joined = host::call(join.get(), {directory.get(), host::constant(name)});
    return joined && host::set_attr(engine, target, joined.get());
}

// engine.detection_words, the word lists language detection weighs, and
// engine.proper_names, the names the writer's capitals keep: one reading of
// the rule file for both.
bool set_word_lists(PyObject* engine)
{
    Ref document = read_word_list_document(engine);
    if (!document) {
        return false;
    }
    Ref detection_words = detection_words_of(document.get());
    if (!detection_words || !host::set_attr(engine, "detection_words", detection_words.get())) {
        return false;
    }
    Ref proper_names = proper_names_of(document.get());
    return proper_names && host::set_attr(engine, "proper_names", proper_names.get());
}

bool load_rules(PyObject* engine)
{
    Ref rules = host::call_method(engine, "_load_rules_to_ram");
    if (!rules) {
        return false;
    }
    Ref values[3];
    return host::unpack(rules.get(), values, 3) && host::set_attr(engine, "stopwords_map", values[0].get()) &&
           host::set_attr(engine, "patterns_map", values[1].get()) &&
           host::set_attr(engine, "core_turkish_words", values[2].get());
}

// print(warning + format(error, "")) with the streams already restored.
bool print_analyser_warning(PyObject* error)
{
    Ref reason = Ref::steal(PyObject_Format(error, host::constant("")));
    if (!reason) {
        return false;
    }
    Ref line = Ref::steal(PyUnicode_Concat(host::constant(analyser_warning), reason.get()));
    if (!line) {
        return false;
    }
    Ref print = host::builtin("print");
    if (!print) {
        return false;
    }
    return bool(host::call(print.get(), {line.get()}));
}

// Starts zeyrek's analyser as a silenced call; on an Exception prints the
// warning and runs without it (protection mode).
bool start_analyser(PyObject* engine)
{
    Ref started = host::silenced([engine]() -> Ref {
        Ref make_analyser = host::module_attr("zeyrek", "MorphAnalyzer");
        if (!make_analyser) {
            return make_analyser;
        }
        Ref analyser = host::call(make_analyser.get(), {});
        if (!analyser || !host::set_attr(engine, "analyzer", analyser.get())) {
            return Ref();
        }
        return Ref::borrow(Py_None);
    });
    if (started) {
        return true;
    }
    if (!host::pending_error_is_exception()) {
        return false;
    }
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref error = Ref::steal(value);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return print_analyser_warning(error.get()) && host::set_attr(engine, "analyzer", Py_None);
}

Ref make_model_encoding_map()
{
    Ref map = Ref::steal(PyDict_New());
    if (!map) {
        return map;
    }
    for (const ModelEncoding& entry : model_encodings) {
        PyObject* encoding = host::constant(entry.encoding);
        if (!encoding || !host::set_item(map.get(), entry.model, encoding)) {
            return Ref();
        }
    }
    return map;
}

}  // namespace

PyObject* construct(PyObject* engine, PyObject* const* arguments)
{
    PyObject* default_model = arguments[0];
    if (!host::set_attr(engine, "default_model", default_model)) {
        return nullptr;
    }
    Ref base_dir = module_directory();
    if (!base_dir || !host::set_attr(engine, "base_dir", base_dir.get())) {
        return nullptr;
    }
    if (!set_joined_path(engine, "rules_dir", "base_dir", "rules") ||
        !set_joined_path(engine, "core_words_path", "rules_dir", "core_turkish_words.txt")) {
        return nullptr;
    }
    // The analyser may have made loggers of its own while it started.
    if (!load_rules(engine) || !start_analyser(engine) || !host::filter_package_logs("zeyrek")) {
        return nullptr;
    }
    Ref model_encoding_map = make_model_encoding_map();
    if (!model_encoding_map || !host::set_attr(engine, "model_encoding_map", model_encoding_map.get()) ||
        !set_word_lists(engine) || !set_language_arbiter(engine)) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace engine
