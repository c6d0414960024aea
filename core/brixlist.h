// List_t and Node_t: the intrusive doubly linked list used by jobs, the file
// database and data sets. The list header doubles as the sentinel at both
// ends: {first, tail (always null), last}. An empty list's first points at
// its own tail word and its last at its own first word, so a walk runs
//   for (Node_t* n = list.first; n->next; n = n->next)
// and stops at the tail sentinel, whose next link is null. A node sits in at
// most one list; an unlinked node has both links null. Nothing here
// allocates or locks: the owner's thread only.
#pragma once

struct Node_t {
  Node_t* next;
  Node_t* prev;
};

struct List_t {
  Node_t* first;
  Node_t* tail;  // always null
  Node_t* last;
};

// The head and tail sentinels inside the header.
inline Node_t* List_Head(List_t* list) { return reinterpret_cast<Node_t*>(&list->first); }
inline Node_t* List_Tail(List_t* list) { return reinterpret_cast<Node_t*>(&list->tail); }

// Makes the list empty (does not touch nodes that were in it).
void List_Init(List_t* list);
bool List_IsEmpty(const List_t* list);
void List_AddHead(List_t* list, Node_t* node);
void List_AddTail(List_t* list, Node_t* node);
// The first or last node, null when the list is empty.
Node_t* List_First(List_t* list);
Node_t* List_Last(List_t* list);
// The node after (before) node in its list, null at the end (start).
Node_t* Node_Next(Node_t* node);
Node_t* Node_Prev(Node_t* node);
// Links node in front of succ, which may be a list's tail sentinel.
void Node_InsertBefore(Node_t* succ, Node_t* node);
// Unlinks the node from whatever list holds it and clears both links;
// nothing for an unlinked node.
void Node_Remove(Node_t* node);
bool Node_IsLinked(const Node_t* node);
