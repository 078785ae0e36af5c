#pragma once
// XML documents over libxml2: reading (never from the network, entities left unexpanded, no DTD
// loaded), XPath queries with bound prefixes, walking child elements by namespace, and an atomic save.
#include <cstddef>
#include <memory>
#include <string>

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathObject;
struct _xmlXPathContext;

namespace Kestrix::XML {

// A prefix bound to a namespace URI; matching is always by URI.
class Namespace {
public:
    Namespace(std::string prefix, std::string uri) : prefix_(std::move(prefix)), uri_(std::move(uri)) {}
    const std::string& Prefix() const { return prefix_; }
    const std::string& Uri() const { return uri_; }

    // The predefined "xml" namespace of xml:id and xml:lang.
    static const Namespace& Xml();

private:
    std::string prefix_;
    std::string uri_;
};

class NodeIterator;

// A view of one element of a document; it lives no longer than the document.
class Node {
public:
    Node() = default;
    explicit Node(_xmlNode* node) : node_(node) {}

    bool IsNull() const { return node_ == nullptr; }
    // An attribute's text, empty when absent; without a namespace the attribute carries none.
    std::string GetAttr(const Namespace* ns, const std::string& localName) const;
    // The first child element in ns (any namespace when none).
    NodeIterator GetChildNodeIterator(const Namespace* ns) const;
    // The local name, without prefix.
    std::string GetNodeType() const;
    // The namespace URI of the element, empty when it has none.
    std::string GetNamespaceUri() const;
    bool IsIn(const Namespace& ns) const;
    // The text content of the element and all its descendants.
    std::string GetAllChildrenContent() const;
    // Replaces every child by one text node holding text as it is (no entity parsing).
    void ReplaceWithContent(const std::string& text);

    _xmlNode* Raw() const { return node_; }
    bool operator==(const Node& other) const { return node_ == other.node_; }

private:
    _xmlNode* node_ = nullptr;
};

// Child elements of one parent in one namespace (or any), in document order.
class NodeIterator {
public:
    NodeIterator(_xmlNode* first, const Namespace* ns);
    bool AtEnd() const { return current_ == nullptr; }
    Node Get() const { return Node(current_); }
    // Steps past the current element; UntilMatch then moves on to the next one in the namespace.
    void Next();
    void UntilMatch();

private:
    _xmlNode* current_;
    std::string uri_;
    bool any_;
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // False with the parser's message when the file cannot be read or is no well-formed document.
    // A document with a document type declaration is refused: entity definitions are not accepted.
    [[nodiscard]] bool ReadFromFile(const std::string& path, std::string* error = nullptr);
    [[nodiscard]] bool ReadFromMemory(const std::string& text, std::string* error = nullptr);
    // Writes the whole document atomically (temporary file, flush, rename).
    [[nodiscard]] bool WriteToFile(const std::string& path, std::string* error = nullptr) const;
    std::string WriteToString() const;

    bool IsEmpty() const { return doc_ == nullptr; }
    Node Root() const;
    _xmlDoc* Raw() const { return doc_; }

private:
    bool Adopt(_xmlDoc* doc, std::string* error);
    _xmlDoc* doc_ = nullptr;
};

// The nodes an expression selected, in document order.
class PathResult {
public:
    explicit PathResult(_xmlXPathObject* object);
    ~PathResult();
    PathResult(const PathResult&) = delete;
    PathResult& operator=(const PathResult&) = delete;

    std::size_t Size() const;
    Node At(std::size_t index) const;

private:
    _xmlXPathObject* object_;
};

class PathExpr {
public:
    explicit PathExpr(const Document& document);
    ~PathExpr();
    PathExpr(const PathExpr&) = delete;
    PathExpr& operator=(const PathExpr&) = delete;

    void RegisterNamespace(const Namespace& ns);
    // Binds $name to a string for the expressions, so outside text never becomes part of one.
    void SetVariable(const std::string& name, const std::string& value);
    // Nothing when the expression gives no result (no document, a syntax error, a result that is
    // no node set); else the node set, possibly empty.
    std::unique_ptr<PathResult> Evaluate(const std::string& expression);

private:
    _xmlXPathContext* context_ = nullptr;
};

} // namespace Kestrix::XML
