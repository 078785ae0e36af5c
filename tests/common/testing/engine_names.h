/*
 * Turns the engine host's enum values into their enumerator names so that a failed check prints a
 * word rather than a number. Each Name overload switches over the listed enumerators and formats
 * any other value as a short type name with its number. The PrintTo overloads in namespace Corvane
 * pass that text to GoogleTest's stream. Describe joins a message's fields into one line built
 * from these names.
 */
#pragma once
// The names of the engine host's codes and kinds, for readable failures (see names.h).
#include <ostream>
#include <string>

#include "engine/janitor.h"
#include "engine/scheduler.h"
#include "engine/siteoperation.h"
#include "engine/solovane.h"
#include "tests/common/testing/names.h"

namespace Corvane::Testing {

inline std::string Name(Janitor::OpenCode code) {
    switch (code) {
    case Janitor::OpenCode::Opened:
        return "Opened";
    case Janitor::OpenCode::Unreadable:
        return "Unreadable";
    case Janitor::OpenCode::NoProjectFile:
        return "NoProjectFile";
    case Janitor::OpenCode::LockedElsewhere:
        return "LockedElsewhere";
    case Janitor::OpenCode::InvalidName:
        return "InvalidName";
    }
    // Reached only when the value matches no case. For example, a code cast from 9 comes back as
    // "OpenCode(9)". The switch has no default, so a compiler can warn when an enumerator gets no
    // case here.
    return "OpenCode(" + std::to_string(static_cast<int>(code)) + ")";
}

inline std::string Name(SchedulerItemType type) {
    switch (type) {
    case SchedulerItemType::Working:
        return "Working";
    case SchedulerItemType::Idle:
        return "Idle";
    }
    return "SchedulerItemType(" + std::to_string(static_cast<int>(type)) + ")";
}

inline std::string Name(Solovane::Result result) {
    switch (result) {
    case Solovane::Result::Done:
        return "Done";
    case Solovane::Result::DoneWithErrors:
        return "DoneWithErrors";
    case Solovane::Result::Stopped:
        return "Stopped";
    }
    // The fallback uses only the enum's own name, "Result(n)", without the class in front.
    return "Result(" + std::to_string(static_cast<int>(result)) + ")";
}

inline std::string Name(Solovane::PublishType type) {
    switch (type) {
    case Solovane::PublishType::PublishPage:
        return "PublishPage";
    case Solovane::PublishType::PublishTemplate:
        return "PublishTemplate";
    case Solovane::PublishType::PublishDesignIndex:
        return "PublishDesignIndex";
    case Solovane::PublishType::PublishOther:
        return "PublishOther";
    }
    return "PublishType(" + std::to_string(static_cast<int>(type)) + ")";
}

inline std::string Name(Solovane::VanescriptError::Kind kind) {
    switch (kind) {
    case Solovane::VanescriptError::Kind::Error:
        return "Error";
    case Solovane::VanescriptError::Kind::CustomError:
        return "CustomError";
    case Solovane::VanescriptError::Kind::IOError:
        return "IOError";
    case Solovane::VanescriptError::Kind::Warning:
        return "Warning";
    }
    // This fallback gives "Kind(n)", the same text as the fallback for Kestrix::PathStatus::Kind
    // in names.h. The number alone does not tell the two apart.
    return "Kind(" + std::to_string(static_cast<int>(kind)) + ")";
}

inline std::string Name(SiteOperation::OverwriteAnswer answer) {
    switch (answer) {
    case SiteOperation::OverwriteAnswer::Replace:
        return "Replace";
    case SiteOperation::OverwriteAnswer::Skip:
        return "Skip";
    case SiteOperation::OverwriteAnswer::Stop:
        return "Stop";
    }
    return "OverwriteAnswer(" + std::to_string(static_cast<int>(answer)) + ")";
}

// An engine message as one line: kind, publish type, place and text.
inline std::string Describe(const Solovane::VanescriptError& error) {
    // Line and column print as numbers joined by a comma, and the file and the message print in
    // single quotes. A warning of a page publish at 3,7 reads as "Warning PublishPage 'index.html'
    // 3,7 'text'".
    return Name(error.kind) + " " + Name(error.publishType) + " '" + error.file + "' " + std::to_string(error.line) +
           "," + std::to_string(error.column) + " '" + error.message + "'";
}

} // namespace Corvane::Testing

namespace Corvane {
// These overloads live in namespace Corvane rather than Testing because GoogleTest looks up
// PrintTo next to the printed type.
inline void PrintTo(Janitor::OpenCode code, std::ostream* out) {
    *out << Testing::Name(code);
}
inline void PrintTo(SchedulerItemType type, std::ostream* out) {
    *out << Testing::Name(type);
}
inline void PrintTo(Solovane::Result result, std::ostream* out) {
    *out << Testing::Name(result);
}
inline void PrintTo(Solovane::PublishType type, std::ostream* out) {
    *out << Testing::Name(type);
}
inline void PrintTo(Solovane::VanescriptError::Kind kind, std::ostream* out) {
    *out << Testing::Name(kind);
}
inline void PrintTo(SiteOperation::OverwriteAnswer answer, std::ostream* out) {
    *out << Testing::Name(answer);
}
} // namespace Corvane
