/*
 * Keeps the buffer list as a doubly linked list between a head and a tail sentinel. The head's
 * prev points to itself and the tail's next to itself. Each record owns a hidden text widget under
 * the top-level widget, and buffer_curr marks the current buffer. LLIST_Init must run before any
 * other call, and LLIST_Remove frees everything.
 */
#include "llist.h"

#include <new>

#include <Xm/Text.h>

#include "tavin.h"

LLIST_Node* buffer_head = nullptr;
LLIST_Node* buffer_tail = nullptr;
LLIST_Node* buffer_curr = nullptr;

static Widget createHiddenText()
{
    return XmCreateText(AppWidgetsPtr->toplevel, nullptr, nullptr, 0);
}

LLIST_Node* LLIST_Init()
{
    // Allocation uses nothrow; on failure, null is returned and the sentinels are left unset.
    buffer_head = new (std::nothrow) LLIST_Node{};
    if (buffer_head == nullptr)
        return nullptr;
    buffer_tail = new (std::nothrow) LLIST_Node{};
    if (buffer_tail == nullptr) {
        delete buffer_head;
        buffer_head = nullptr;
        return nullptr;
    }
    buffer_head->text = createHiddenText();
    buffer_head->next = buffer_tail;
    buffer_head->prev = buffer_head;
    buffer_tail->next = buffer_tail;
    buffer_tail->prev = buffer_head;
    // An empty list starts with buffer_curr on the tail sentinel, which is also returned.
    buffer_curr = buffer_tail;
    return buffer_tail;
}

LLIST_Node* LLIST_Insert(int modified, const char* name, LLIST_Node* before)
{
    LLIST_Node* node = new (std::nothrow) LLIST_Node{};
    if (node == nullptr)
        return nullptr;
    node->text = createHiddenText();
    node->modified = modified;
    node->name = name;
    node->next = before;
    // Links the record in just before `before`, so passing buffer_tail appends. The name is copied
    // into the record's string.
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
    return node;
}

void LLIST_Delete(LLIST_Node* buffer)
{
    if (buffer == buffer_head || buffer == buffer_tail)
        return;
    // Deleting the current buffer makes its predecessor current, which is the head sentinel when
    // it was first.
    if (buffer == buffer_curr)
        buffer_curr = buffer->prev;
    buffer->next->prev = buffer->prev;
    buffer->prev->next = buffer->next;
    XtDestroyWidget(buffer->text);
    delete buffer;
}

void LLIST_Remove()
{
    while (buffer_head->next != buffer_tail)
        LLIST_Delete(buffer_head->next);
    buffer_curr = nullptr;
    XtDestroyWidget(buffer_head->text);
    delete buffer_head;
    delete buffer_tail;
    buffer_head = nullptr;
    buffer_tail = nullptr;
}

int LLIST_Count()
{
    int count = 0;
    for (LLIST_Node* node = buffer_head->next; node != buffer_tail; node = node->next)
        ++count;
    return count;
}

// Counts from 1. Any n above the count gives null, and n of 0 or less gives head->next, which is
// the tail when the list is empty.
LLIST_Node* LLIST_Get(int n)
{
    if (n > LLIST_Count())
        return nullptr;
    LLIST_Node* node = buffer_head->next;
    for (int i = 1; i < n; ++i)
        node = node->next;
    return node;
}
