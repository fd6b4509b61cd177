// The buffer list: buffer records between two sentinels, each holding its
// text in a hidden text widget.
#ifndef KORVU_LLIST_H
#define KORVU_LLIST_H

#include <string>

typedef struct _WidgetRec* Widget;

struct LLIST_Node {
    Widget text;
    int modified;
    std::string name;
    LLIST_Node* next;
    LLIST_Node* prev;
};

extern LLIST_Node* buffer_head;
extern LLIST_Node* buffer_tail;
extern LLIST_Node* buffer_curr;

LLIST_Node* LLIST_Init();
LLIST_Node* LLIST_Insert(int modified, const char* name, LLIST_Node* before);
void LLIST_Delete(LLIST_Node* buffer);
void LLIST_Remove();
int LLIST_Count();
LLIST_Node* LLIST_Get(int n);

#endif
