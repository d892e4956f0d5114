#include "engine/language_arbiter.h"

#include "host/host.h"

namespace engine {

namespace {

using host::Ref;

// lingua.Language.<name>
Ref lingua_language(const char* name)
{
    Ref languages = host::module_attr("lingua", "Language");
    return languages ? host::attr(languages.get(), name) : Ref();
}

// LanguageDetectorBuilder.from_languages(TURKISH, azerbaijani)
//     .with_preloaded_language_models().build()
// The models load here, so that no prompt waits for them.
Ref build_detector(PyObject* azerbaijani)
{
    Ref builder_type = host::module_attr("lingua", "LanguageDetectorBuilder");
    Ref turkish = builder_type ? lingua_language("TURKISH") : Ref();
    Ref from_languages = turkish ? host::attr(builder_type.get(), "from_languages") : Ref();
    Ref builder = from_languages ? host::call(from_languages.get(), {turkish.get(), azerbaijani}) : Ref();
    Ref preloading = builder ? host::call_method(builder.get(), "with_preloaded_language_models") : Ref();
    return preloading ? host::call_method(preloading.get(), "build") : Ref();
}

}  // namespace

bool set_language_arbiter(PyObject* engine)
{
    Ref azerbaijani = lingua_language("AZERBAIJANI");
    if (!azerbaijani) {
        return false;
    }
    // Kept for the life of the process, like the host's constant strings.
    static Ref shared_detector;
    if (!shared_detector) {
        shared_detector = build_detector(azerbaijani.get());
        if (!shared_detector) {
            return false;
        }
    }
    return host::set_attr(engine, "language_arbiter", shared_detector.get()) &&
           host::set_attr(engine, "arbiter_language", azerbaijani.get());
}

}  // namespace engine
