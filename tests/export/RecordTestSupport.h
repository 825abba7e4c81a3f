/*
 * Every builder returns a host object with the keys the export records read, and fixed neutral
 * values for the keys the tests do not vary, so two records differ only by the arguments passed.
 * hostStyle assembles a whole style from a StyleParts value with the fill, border, shadow and blur
 * builders. contextSettings supplies the opacity and blend mode that styles, fills, shadows and
 * borders each carry. ScopedRun installs its receiver as the validator's current parse document
 * while it lives, so parse errors raised by record creation in that scope land in its list, where
 * has() looks them up.
 */
#pragma once
// Builders of host style objects and a run that keeps parse errors, for the record tests.
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

#include "export/ZKValidator/ZKValidator.h"
#include "host/Object.h"

namespace zk::test {

// Every test literal goes through here as UTF-8, so keys and class names can be written as plain C
// strings.
inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A run that keeps each (class, name) pair once, installed on the validator for its lifetime.
struct ScopedRun {
    // Receives parse errors from the validator and drops a pair already in the list, so has()
    // tells whether an error came, not how often, and an empty list means none came.
    struct Receiver : ZKParseErrorReceiver {
        std::vector<ZKErrorInfo> errors;
        void addErrorInfo(const ZKErrorInfo &info) override
        {
            if (std::find(errors.begin(), errors.end(), info) == errors.end())
                errors.push_back(info);
        }
    };
    // Held by shared pointer, the form setCurrentParseDoc is given.
    std::shared_ptr<Receiver> run = std::make_shared<Receiver>();
    // Installed on construction and cleared on destruction, so only errors raised while the object
    // lives are collected; record creation has to happen inside its scope.
    ScopedRun() { ZKValidator::sharedInstance().setCurrentParseDoc(run); }
    ~ScopedRun() { ZKValidator::sharedInstance().clearCurrentParseDoc(); }
    const std::vector<ZKErrorInfo> &errors() const { return run->errors; }
    // Takes the name first and the class second, the order ZKErrorInfo is built in, e.g.
    // has("image", "MSStyleFill").
    bool has(const char *name, const char *className) const
    {
        return std::find(errors().begin(), errors().end(), ZKErrorInfo{s(name), s(className)}) != errors().end();
    }
};

// Opacity 1 and blend mode 0 by default, the values a record sees when a test does not vary them.
inline host::ObjectPtr contextSettings(double opacity = 1.0, qint64 blendMode = 0)
{
    return host::makeObject(s("MSGraphicsContextSettings"), {{s("opacity"), opacity}, {s("blendMode"), blendMode}});
}

// The gradient key is present but holds a null value; the opacity goes into the fill's own context
// settings, not into the fill. The tests pass fillType 0, 1, 4 or 5.
inline host::ObjectPtr styleFill(bool enabled, qint64 fillType, const host::ObjectPtr &color, double opacity = 1.0)
{
    return host::makeObject(s("MSStyleFill"), {{s("isEnabled"), enabled},
                                                {s("color"), color},
                                                {s("gradient"), host::Value()},
                                                {s("fillType"), fillType},
                                                {s("contextSettings"), contextSettings(opacity)}});
}

// The class name parameter lets one builder make both outer and inner shadows; spread 0 and offset
// (0, 2) are fixed, so the records built from it differ only by enabled state, blur and colour.
inline host::ObjectPtr styleShadow(bool enabled, double blur, const host::ObjectPtr &color, const char *className = "MSStyleShadow")
{
    return host::makeObject(s(className), {{s("color"), color},
                                           {s("isEnabled"), enabled},
                                           {s("spread"), 0.0},
                                           {s("blurRadius"), blur},
                                           {s("offsetX"), 0.0},
                                           {s("offsetY"), 2.0},
                                           {s("contextSettings"), contextSettings()}});
}

// Fill type 0 and position 1 are fixed, and the gradient key holds null as it does for fills.
inline host::ObjectPtr styleBorder(bool enabled, double thickness, const host::ObjectPtr &color)
{
    return host::makeObject(s("MSStyleBorder"), {{s("isEnabled"), enabled},
                                                  {s("color"), color},
                                                  {s("gradient"), host::Value()},
                                                  {s("fillType"), qint64(0)},
                                                  {s("position"), qint64(1)},
                                                  {s("thickness"), thickness},
                                                  {s("contextSettings"), contextSettings()}});
}

// defaults sets hasDefaultValues, which style records read apart from the enabled state; centre,
// angle and type are fixed.
inline host::ObjectPtr styleBlur(bool enabled, double radius, bool defaults = false)
{
    return host::makeObject(s("MSStyleBlur"), {{s("motionAngle"), 0.0},
                                                {s("center"), host::Point{0.5, 0.5}},
                                                {s("type"), qint64(0)},
                                                {s("hasDefaultValues"), defaults},
                                                {s("radius"), radius},
                                                {s("isEnabled"), enabled}});
}

// Empty lists and null pointers are meaningful here: a null blur becomes a disabled blur with
// default values, and a null borderOptions becomes a null value under its key.
struct StyleParts {
    double opacity = 1.0;
    std::vector<host::ObjectPtr> fills;
    std::vector<host::ObjectPtr> borders;
    std::vector<host::ObjectPtr> shadows;
    std::vector<host::ObjectPtr> innerShadows;
    host::ObjectPtr borderOptions;
    host::ObjectPtr blur;
};

// An empty vector gives an empty list, not a null value; a null pointer in the vector goes in as
// it is.
inline host::List listOf(const std::vector<host::ObjectPtr> &objects)
{
    host::List list;
    for (const auto &o : objects)
        list.emplace_back(o);
    return list;
}

inline host::ObjectPtr hostStyle(const StyleParts &parts)
{
    // Every list key is always present, empty when its part is empty; when no blur is given,
    // styleBlur(false, 0, true) is used.
    host::ObjectPtr style = host::makeObject(s("MSStyle"), {{s("contextSettings"), contextSettings(parts.opacity)},
                                                            {s("fills"), listOf(parts.fills)},
                                                            {s("borders"), listOf(parts.borders)},
                                                            {s("shadows"), listOf(parts.shadows)},
                                                            {s("innerShadows"), listOf(parts.innerShadows)},
                                                            {s("blur"), parts.blur ? parts.blur : styleBlur(false, 0, true)}});
    // Set after creation so the key exists even when no options are given, holding a null value in
    // that case.
    style->setValue(s("borderOptions"), parts.borderOptions ? host::Value(parts.borderOptions) : host::Value());
    return style;
}

} // namespace zk::test
