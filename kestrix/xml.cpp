/*
 * Wraps libxml2 documents for reading, querying and saving. Document owns the parsed tree, refuses
 * any document with a type declaration or without a root, and hands out Node views that borrow
 * from it. NodeIterator walks an element's children filtered by namespace URI. PathExpr binds
 * prefixes and variables to a context over a Document and returns node sets as PathResult objects
 * that own the libxml2 result.
 */
#include "kestrix/xml.h"

#include "kestrix/errstream.h"
#include "kestrix/stream.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>

namespace Kestrix::XML {

namespace {

const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

// Takes ownership of libxml2-allocated text and frees it; null gives an empty string.
std::string TakeString(xmlChar* text) {
    if (!text)
        return {};
    std::string result(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
}

bool IsElement(const xmlNode* node) {
    return node && node->type == XML_ELEMENT_NODE;
}

// An element without a namespace compares as the empty URI, so an empty uri matches exactly those
// elements.
bool InNamespace(const xmlNode* node, const std::string& uri) {
    const char* own = node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
    return uri == own;
}

void IgnoreStructuredError(void*, xmlErrorPtr) {}

void IgnoreGenericError(void*, const char*, ...) {}

// libxml2 reports some faults (such as an id given twice) past the parser context, on standard
// error; the messages the caller needs come from the context.
class QuietErrors {
public:
    // Saves the global generic handler and its context so the destructor puts back exactly what
    // was there.
    QuietErrors() : old_(xmlGenericError), oldContext_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~QuietErrors() { xmlSetGenericErrorFunc(oldContext_, old_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    xmlGenericErrorFunc old_;
    void* oldContext_;
};

} // namespace

const Namespace& Namespace::Xml() {
    static const Namespace xml("xml", "http://www.w3.org/XML/1998/namespace");
    return xml;
}

// Without a namespace, xmlGetNoNsProp matches only attributes that carry none, so a prefixed
// attribute of the same local name is not found.
std::string Node::GetAttr(const Namespace* ns, const std::string& localName) const {
    if (!node_)
        return {};
    if (ns)
        return TakeString(xmlGetNsProp(node_, X(localName), X(ns->Uri())));
    return TakeString(xmlGetNoNsProp(node_, X(localName)));
}

NodeIterator Node::GetChildNodeIterator(const Namespace* ns) const {
    return NodeIterator(node_ ? node_->children : nullptr, ns);
}

std::string Node::GetNodeType() const {
    return node_ && node_->name ? reinterpret_cast<const char*>(node_->name) : "";
}

std::string Node::GetNamespaceUri() const {
    return node_ && node_->ns && node_->ns->href ? reinterpret_cast<const char*>(node_->ns->href) : "";
}

bool Node::IsIn(const Namespace& ns) const {
    return node_ && InNamespace(node_, ns.Uri());
}

std::string Node::GetAllChildrenContent() const {
    return node_ ? TakeString(xmlNodeGetContent(node_)) : "";
}

void Node::ReplaceWithContent(const std::string& text) {
    if (!node_)
        return;
    xmlNode* child = node_->children;
    // next is read before the child is freed, since freeing it makes its links unusable.
    while (child) {
        xmlNode* next = child->next;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        child = next;
    }
    // A text node keeps the value as it is; the writer escapes it.
    if (!text.empty())
        xmlNodeAddContentLen(node_, X(text), static_cast<int>(text.size()));
}

// The URI is copied, so the Namespace need not outlive the iterator. Calling UntilMatch here makes
// the first position already a match.
NodeIterator::NodeIterator(_xmlNode* first, const Namespace* ns)
    : current_(first), uri_(ns ? ns->Uri() : std::string()), any_(ns == nullptr) {
    UntilMatch();
}

void NodeIterator::Next() {
    if (current_)
        current_ = current_->next;
}

void NodeIterator::UntilMatch() {
    while (current_ && !(IsElement(current_) && (any_ || InNamespace(current_, uri_))))
        current_ = current_->next;
}

Document::Document() = default;

Document::~Document() {
    if (doc_)
        xmlFreeDoc(doc_);
}

// The old tree is freed first, so a failed read always leaves the Document empty. Every refused
// tree is freed here, and a null tree gives false while keeping the message the caller set.
bool Document::Adopt(_xmlDoc* doc, std::string* error) {
    if (doc_) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    if (doc && (doc->intSubset || doc->extSubset)) {
        xmlFreeDoc(doc);
        if (error)
            *error = "document type declarations are not accepted";
        return false;
    }
    if (doc && !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        if (error)
            *error = "the document has no root element";
        return false;
    }
    doc_ = doc;
    return doc_ != nullptr;
}

bool Document::ReadFromMemory(const std::string& text, std::string* error) {
    // xmlCtxtReadMemory takes an int length.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        if (error)
            *error = "the document is too large";
        return Adopt(nullptr, error);
    }
    QuietErrors quiet;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        if (error)
            *error = "out of memory";
        return Adopt(nullptr, error);
    }
    // No network, no DTD loading, entities not substituted; errors are taken from the context.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Without XML_PARSE_NOENT and XML_PARSE_DTDLOAD entities stay unexpanded and no DTD is
    // fetched.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr, options);
    if (!doc && error) {
        const xmlError* last = xmlCtxtGetLastError(ctxt);
        std::string message = last && last->message ? last->message : "the document cannot be parsed";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        if (last && last->line > 0)
            message = "line " + std::to_string(last->line) + ": " + message;
        *error = message;
    }
    // The context is freed only after its last error has been copied out.
    xmlFreeParserCtxt(ctxt);
    return Adopt(doc, error);
}

bool Document::ReadFromFile(const std::string& path, std::string* error) {
    std::string text;
    if (!ReadFileToString(path, text)) {
        if (error)
            *error = "cannot read " + path;
        ErrStream() << "Cannot read XML file " << path;
        return Adopt(nullptr, error);
    }
    return ReadFromMemory(text, error);
}

std::string Document::WriteToString() const {
    if (!doc_)
        return {};
    xmlChar* buffer = nullptr;
    int size = 0;
    // Uses the document's declared encoding, or UTF-8 when it declares none.
    xmlDocDumpMemoryEnc(doc_, &buffer, &size, doc_->encoding ? reinterpret_cast<const char*>(doc_->encoding) : "UTF-8");
    std::string result;
    if (buffer) {
        result.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
        xmlFree(buffer);
    }
    return result;
}

bool Document::WriteToFile(const std::string& path, std::string* error) const {
    if (!doc_) {
        if (error)
            *error = "there is no document to write";
        return false;
    }
    const std::string text = WriteToString();
    // An empty dump counts as failure, since a failed dump leaves no buffer.
    if (text.empty() || !WriteFileAtomic(path, text)) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

Node Document::Root() const {
    return Node(doc_ ? xmlDocGetRootElement(doc_) : nullptr);
}

PathResult::PathResult(_xmlXPathObject* object) : object_(object) {}

PathResult::~PathResult() {
    xmlXPathFreeObject(object_);
}

// A node set can be absent as well as empty; both give 0.
std::size_t PathResult::Size() const {
    return object_ && object_->nodesetval ? static_cast<std::size_t>(object_->nodesetval->nodeNr) : 0;
}

Node PathResult::At(std::size_t index) const {
    if (index >= Size())
        return Node();
    return Node(object_->nodesetval->nodeTab[index]);
}

// Errors go to a handler that drops them, so a bad expression shows only as a null result from
// Evaluate.
PathExpr::PathExpr(const Document& document) {
    if (document.Raw()) {
        context_ = xmlXPathNewContext(document.Raw());
        if (context_)
            context_->error = IgnoreStructuredError;
    }
}

PathExpr::~PathExpr() {
    if (context_)
        xmlXPathFreeContext(context_);
}

void PathExpr::RegisterNamespace(const Namespace& ns) {
    if (context_)
        xmlXPathRegisterNs(context_, X(ns.Prefix()), X(ns.Uri()));
}

void PathExpr::SetVariable(const std::string& name, const std::string& value) {
    if (context_)
        xmlXPathRegisterVariable(context_, X(name), xmlXPathNewString(X(value)));
}

std::unique_ptr<PathResult> PathExpr::Evaluate(const std::string& expression) {
    if (!context_)
        return nullptr;
    xmlXPathObjectPtr object = xmlXPathEvalExpression(X(expression), context_);
    if (!object)
        return nullptr;
    // Numbers, strings and booleans are freed and reported as no result.
    if (object->type != XPATH_NODESET) {
        xmlXPathFreeObject(object);
        return nullptr;
    }
    return std::make_unique<PathResult>(object);
}

} // namespace Kestrix::XML
