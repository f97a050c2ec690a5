# Mends of the framework, made at configure time on copies of its modules in the build folder and
# compiled instead of the installed files, which stay as the install step provides them.
#
# Each mend replaces one exact text of the installed file and fails the configuration when that
# text is not there exactly once: a framework whose text changed is looked at again instead of
# being built with a mend that no longer fits.

set(_framework_copy "${CMAKE_BINARY_DIR}/framework-mended")
# The mended texts of this configuration, before they are compared with the copy.
set(_framework_mends "${CMAKE_BINARY_DIR}/framework-mends")

# Has the target `target` compile a copy of the module whose sources it lists, in the build folder
# (the module's sources include their neighbours by relative paths, so it is copied whole, by
# solvaran_write_framework_copies); `module_dir_var` receives the installed module's folder.
function(solvaran_compile_framework_copy target module_dir_var)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(GET sources 0 entry)
    get_filename_component(module_dir "${entry}" DIRECTORY)
    get_filename_component(module_name "${module_dir}" NAME)
    set_property(GLOBAL APPEND PROPERTY SOLVARAN_COPIED_FRAMEWORK_MODULES "${module_dir}")
    list(TRANSFORM sources REPLACE "^${module_dir}" "${_framework_copy}/${module_name}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES ${sources})
    set(${module_dir_var} "${module_dir}" PARENT_SCOPE)
endfunction()

# Replaces `original` by `mended` in the copy of the file `relative_path` of the installed module
# in `module_dir`.
function(solvaran_mend_framework_file module_dir relative_path original mended)
    get_filename_component(module_name "${module_dir}" NAME)
    set(source "${module_dir}/${relative_path}")
    set(target "${_framework_mends}/${module_name}/${relative_path}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")

    # A file mended more than once takes each mend on the text of the ones before.
    get_property(mended_targets GLOBAL PROPERTY SOLVARAN_MENDED_FRAMEWORK_FILES)

    if("${target}" IN_LIST mended_targets)
        file(READ "${target}" text)
    else()
        file(READ "${source}" text)
        set_property(GLOBAL APPEND PROPERTY SOLVARAN_MENDED_FRAMEWORK_FILES "${target}")
    endif()

    string(FIND "${text}" "${original}" first)
    string(FIND "${text}" "${original}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "The framework's ${relative_path} does not hold the text to mend exactly once: "
                            "look at the mend in cmake/SolvaranFrameworkMends.cmake again for this framework version")
    endif()

    string(REPLACE "${original}" "${mended}" text "${text}")
    file(WRITE "${target}" "${text}")
endfunction()

# Brings the copies of the modules up to date without touching what is up to date already, so a
# configuration of an unchanged tree leaves every file of the copies with its time and nothing of
# the framework is compiled again. A mended file is written only when its mended text differs from
# the copy's. Every other file keeps the installed file's time, as it is copied only when that time
# differs: the compiler takes a header reached through both the copy and the installed module for
# one file under `#pragma once` only when both have the same time and content.
function(solvaran_write_framework_copies)
    get_property(modules GLOBAL PROPERTY SOLVARAN_COPIED_FRAMEWORK_MODULES)
    get_property(mended_targets GLOBAL PROPERTY SOLVARAN_MENDED_FRAMEWORK_FILES)

    foreach(module_dir IN LISTS modules)
        get_filename_component(module_name "${module_dir}" NAME)
        # A file the installed module gains, loses or changes configures again.
        file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${module_dir}" CONFIGURE_DEPENDS "${module_dir}/*")

        foreach(file IN LISTS files)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${module_dir}/${file}")
            set(copy "${_framework_copy}/${module_name}/${file}")
            set(mended "${_framework_mends}/${module_name}/${file}")

            get_filename_component(folder "${copy}" DIRECTORY)

            if("${mended}" IN_LIST mended_targets)
                file(MAKE_DIRECTORY "${folder}")
                file(COPY_FILE "${mended}" "${copy}" ONLY_IF_DIFFERENT)
            else()
                file(COPY "${module_dir}/${file}" DESTINATION "${folder}")
            endif()
        endforeach()
    endforeach()
endfunction()

solvaran_compile_framework_copy(juce_audio_plugin_client_VST3 _plugin_client_module)

# VST3 on Linux: every open editor registers the host's run loop with the wrapper's one event
# handler, kept in a multiset, and closing an editor erased the loop with erase (value), which
# drops every registration of that loop instead of its own. Hosts give all plug-in windows the
# same run loop, so closing one editor of the product (or removing its instance) took the host's
# event loop away from every other open editor in that process: they no longer painted nor took
# input. The mended copy removes one registration.
solvaran_mend_framework_file("${_plugin_client_module}" "VST3/juce_VST3_Wrapper.cpp"
    "refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });"
    "refreshAttachedEventLoop ([this, runLoop]
            {
                // One registration per attached editor: remove this editor's only.
                const auto registration = hostRunLoops.find (runLoop);

                if (registration != hostRunLoops.end())
                    hostRunLoops.erase (registration);
            });")


# XML: a quoted attribute value was put together by appending each run of text and each entity to
# the string read so far, which measures and copies it whole every time: a value with many
# entities (a project's Mix of 40,000 excluded tracks, each path quoted; a hostile state block
# of nothing but "&quot;") took seconds to hours to read on the host's thread. The mended copy
# gathers the value in a stream, as the parser already does for text between elements, and makes
# it a string once. The common entities are read without a string each, which made a state block
# of millions of them ("&LT;", "&#1;") cost the host's thread a second.
solvaran_compile_framework_copy(juce_core _core_module)
solvaran_mend_framework_file("${_core_module}" "xml/juce_XmlDocument.cpp"
[=[void XmlDocument::readQuotedString (String& result)
{
    auto quote = readNextChar();

    while (! outOfData)
    {
        auto c = readNextChar();

        if (c == quote)
            break;

        --input;

        if (c == '&')
        {
            readEntity (result);
        }
        else
        {
            auto start = input;

            for (;;)
            {
                auto character = *input;

                if (character == quote)
                {
                    result.appendCharPointer (start, input);
                    ++input;
                    return;
                }

                if (character == '&')
                {
                    result.appendCharPointer (start, input);
                    break;
                }

                if (character == 0)
                {
                    setLastError ("unmatched quotes", false);
                    outOfData = true;
                    break;
                }

                ++input;
            }
        }
    }
}
]=]
[=[void XmlDocument::readQuotedString (String& result)
{
    MemoryOutputStream gathered;
    const auto writeRun = [&gathered] (String::CharPointerType start, String::CharPointerType end)
    {
        gathered.write (start.getAddress(), (size_t) (end.getAddress() - start.getAddress()));
    };

    // The entities a value holds most (the five named ones in any case, a character by its number)
    // are read here without a string each, a case-blind comparison of every name, nor a lookup in
    // a document type: a value may hold millions of them. Anything else, a malformed or unusual
    // one included, is read as before.
    const auto readCommonEntity = [this, &gathered]
    {
        struct Named { const char* name; char character; };
        static constexpr Named named[] = { { "quot;", '"' }, { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "apos;", '\'' } };
        const auto* at = input.getAddress() + 1;

        for (const auto& entity : named)
        {
            size_t i = 0;

            while (entity.name[i] != 0 && (entity.name[i] == ';' ? at[i] == ';' : (at[i] | 0x20) == entity.name[i]))
                ++i;

            if (entity.name[i] == 0)
            {
                gathered.writeByte (entity.character);
                input = String::CharPointerType (at + i);
                return true;
            }
        }

        if (at[0] != '#')
            return false;

        const bool hex = at[1] == 'x' || at[1] == 'X';
        const size_t first = hex ? 2 : 1, mostDigits = hex ? 6 : 7;
        juce_wchar code = 0;
        size_t i = first;

        for (; at[i] != ';'; ++i)
        {
            const auto digit = hex ? CharacterFunctions::getHexDigitValue ((juce_wchar) (uint8) at[i])
                                   : (at[i] >= '0' && at[i] <= '9' ? at[i] - '0' : -1);

            if (digit < 0 || i - first >= mostDigits)
                return false;

            code = code * (hex ? 16 : 10) + (juce_wchar) digit;
        }

        if (i == first || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        char encoded[8] = {};
        CharPointer_UTF8 end (encoded);
        end.write (code);
        gathered.write (encoded, (size_t) (end.getAddress() - encoded));
        input = String::CharPointerType (at + i + 1);
        return true;
    };

    auto quote = readNextChar();

    // The value is no longer than the text before its closing quote: reserved at once, it is
    // gathered without the stream growing a megabyte at a time and copying itself whole each time.
    if (const auto* closing = std::strchr (input.getAddress(), (char) quote))
        gathered.preallocate ((size_t) (closing - input.getAddress()));

    while (! outOfData)
    {
        auto c = readNextChar();

        if (c == quote)
            break;

        --input;

        if (c == '&')
        {
            if (! readCommonEntity())
            {
                String entity;
                readEntity (entity);
                gathered << entity;
            }
        }
        else
        {
            auto start = input;

            for (;;)
            {
                auto character = *input;

                if (character == quote)
                {
                    writeRun (start, input);
                    ++input;
                    result << gathered.toUTF8();
                    return;
                }

                if (character == '&')
                {
                    writeRun (start, input);
                    break;
                }

                if (character == 0)
                {
                    setLastError ("unmatched quotes", false);
                    outOfData = true;
                    break;
                }

                ++input;
            }
        }
    }

    result << gathered.toUTF8();
}
]=])

# XML: a character reference is read as digits only (hexadecimal ones after "&#x") up to its ";".
# The reader took any bytes as decimal digits ("&#1!;" gave a negative code), kept the first digits
# of a long reference and read on past them, counted leading zeros against its limit, wrote codes
# that are no character (0, a UTF-16 surrogate, past U+10FFFF) into the text as bytes that are not
# UTF-8, and stepped past the text's end on a hexadecimal reference cut short by it. The mended
# copy refuses a reference without digits, with anything but digits before its ";", cut short, or
# to no character, and reads no further (the rest of a value read on would replace the reason);
# leading zeros count for nothing, and every character of Unicode, control characters included as
# the framework's writer writes them, is read as before.
solvaran_mend_framework_file("${_core_module}" "xml/juce_XmlDocument.cpp"
[=[    else if (*input == '#')
    {
        int64_t charCode = 0;
        ++input;

        if (*input == 'x' || *input == 'X')
        {
            ++input;
            int numChars = 0;

            while (input[0] != ';')
            {
                auto hexValue = CharacterFunctions::getHexDigitValue (input[0]);

                if (hexValue < 0 || ++numChars > 8)
                {
                    setLastError ("illegal escape sequence", true);
                    break;
                }

                charCode = (charCode << 4) | hexValue;
                ++input;
            }

            ++input;
        }
        else if (input[0] >= '0' && input[0] <= '9')
        {
            int numChars = 0;

            for (;;)
            {
                const auto firstChar = input[0];

                if (firstChar == 0)
                {
                    setLastError ("unexpected end of input", true);
                    return;
                }

                if (firstChar == ';')
                    break;

                if (++numChars > 12)
                {
                    setLastError ("illegal escape sequence", true);
                    break;
                }

                charCode = charCode * 10 + ((int) firstChar - '0');
                ++input;
            }

            ++input;
        }
        else
        {
            setLastError ("illegal escape sequence", true);
            result += '&';
            return;
        }

        result << (juce_wchar) charCode;
    }]=]
[=[    else if (*input == '#')
    {
        ++input;
        const bool hexadecimal = (*input == 'x' || *input == 'X');

        if (hexadecimal)
            ++input;

        uint32 charCode = 0;
        bool anyDigit = false, beyondUnicode = false;

        for (;; ++input)
        {
            const auto c = *input;
            const int digit = hexadecimal ? CharacterFunctions::getHexDigitValue (c)
                                          : (c >= '0' && c <= '9' ? (int) (c - '0') : -1);

            if (digit < 0)
                break;

            anyDigit = true;

            // Once past U+10FFFF the value only grows: it is not gathered further.
            if (! beyondUnicode)
            {
                charCode = charCode * (hexadecimal ? 16u : 10u) + (uint32) digit;
                beyondUnicode = charCode > 0x10ffff;
            }
        }

        // A whole reference (digits up to its ";") to a character of Unicode, or nothing.
        if (*input != ';' || ! anyDigit || beyondUnicode || charCode == 0 || (charCode >= 0xd800 && charCode <= 0xdfff))
        {
            setLastError ("illegal character reference", false);
            input = input.findTerminatingNull();
            outOfData = true;
            return;
        }

        ++input;
        result << (juce_wchar) charCode;
    }]=])

# XML: a text that ends inside a start tag ("<State a=\"1\"" as the whole of a damaged plug-in
# state) was read as a whole element with the attributes read so far, so a project cut short was
# taken for one saved before the Mix travelled in it and the running Mix was replaced by an empty
# one. The mended copy refuses it.
solvaran_mend_framework_file("${_core_module}" "xml/juce_XmlDocument.cpp"
[=[                if (! outOfData)
                    setLastError ("illegal character found in " + node->getTagName() + ": '" + c + "'", false);
            }

            break;]=]
[=[                if (! outOfData)
                    setLastError ("illegal character found in " + node->getTagName() + ": '" + c + "'", false);
            }

            // The text ended inside the start tag: a damaged text, not a whole element.
            if (outOfData && ! errorOccurred)
                setLastError ("unexpected end of input in " + node->getTagName(), false);

            break;]=])

# XML: the framework's writer wrote every character outside ASCII as "&#N;", a UTF-16 surrogate held
# alone in a text (a file name of bytes that are not UTF-8) or a value past U+10FFFF too, which the
# reader refuses: a settings file or state holding one would not be read again. The mended copy
# writes U+FFFD in their place.
solvaran_mend_framework_file("${_core_module}" "xml/juce_XmlElement.cpp"
[=[                    default:
                        outputStream << "&#" << ((int) character) << ';';]=]
[=[                    default:
                        if (character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
                            character = 0xfffd;

                        outputStream << "&#" << ((int) character) << ';';]=])

# Text drawn through Graphics (drawText, drawFittedText, drawSingleLineText, drawMultiLineText) is
# laid out once and kept by its font's name, style and height, its text and its area, with the
# glyph numbers of the faces that drew it then. clearTypefaceCache dropped the faces but kept those
# layouts, so text drawn again after its faces changed kept the old glyphs: a name laid out while
# the face for its script was still being read kept its missing-glyph boxes after the face had
# arrived. The mended copy has clearTypefaceCache forget the kept layouts as well.
solvaran_compile_framework_copy(juce_graphics _graphics_module)
solvaran_mend_framework_file("${_graphics_module}" "contexts/juce_GraphicsContext.cpp"
[=[    template <typename ArrangementArgs>
    class GlyphArrangementCache final : public DeletedAtShutdown]=]
[=[    // How often Typeface::clearTypefaceCache has run: a layout kept from before its last run may
    // hold glyphs of faces that are gone.
    std::atomic<uint32> typefaceCacheClearings { 0 };

    template <typename ArrangementArgs>
    class GlyphArrangementCache final : public DeletedAtShutdown]=])
solvaran_mend_framework_file("${_graphics_module}" "contexts/juce_GraphicsContext.cpp"
[=[                configureArrangement (args).draw (g);
                return;
            }
]=]
[=[                configureArrangement (args).draw (g);
                return;
            }

            if (const auto clearings = typefaceCacheClearings.load(); clearings != clearingsWhenKept)
            {
                cache.clear();
                cacheOrder.clear();
                clearingsWhenKept = clearings;
            }
]=])
solvaran_mend_framework_file("${_graphics_module}" "contexts/juce_GraphicsContext.cpp"
[=[        static constexpr size_t cacheSize = 128;]=]
[=[        static constexpr size_t cacheSize = 128;
        uint32 clearingsWhenKept = 0;]=])
solvaran_mend_framework_file("${_graphics_module}" "fonts/juce_Font.cpp"
[=[void Typeface::clearTypefaceCache()
{
    TypefaceCache::getInstance()->clear();]=]
[=[void Typeface::clearTypefaceCache()
{
    TypefaceCache::getInstance()->clear();
    ++typefaceCacheClearings;]=])

solvaran_write_framework_copies()
