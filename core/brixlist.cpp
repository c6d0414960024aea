// List_t and Node_t: see brixlist.h for the sentinel layout.

#include "core/brixlist.h"

// Keeps insertion and removal free of end cases by reading overlapping word pairs of the header as
// two sentinel nodes. The head's prev and the tail's next are the same null word, so a null link
// marks either end. The header must not be moved once set up, since its own fields and its end
// nodes point into it.
void List_Init(List_t* list) {
  list->first = List_Tail(list);
  list->tail = nullptr;
  list->last = List_Head(list);
}

bool List_IsEmpty(const List_t* list) { return list->first->next == nullptr; }

void List_AddHead(List_t* list, Node_t* node) { Node_InsertBefore(list->first, node); }

void List_AddTail(List_t* list, Node_t* node) { Node_InsertBefore(List_Tail(list), node); }

Node_t* List_First(List_t* list) { return list->first->next ? list->first : nullptr; }

Node_t* List_Last(List_t* list) { return list->last->prev ? list->last : nullptr; }

// A successor whose own next is null is the tail sentinel, not an entry.
Node_t* Node_Next(Node_t* node) { return node->next && node->next->next ? node->next : nullptr; }

Node_t* Node_Prev(Node_t* node) { return node->prev && node->prev->prev ? node->prev : nullptr; }

// The node must be unlinked, because its old links are overwritten without mending its former
// neighbours.
void Node_InsertBefore(Node_t* succ, Node_t* node) {
  Node_t* pred = succ->prev;
  node->next = succ;
  node->prev = pred;
  pred->next = node;
  succ->prev = node;
}

void Node_Remove(Node_t* node) {
  if (!Node_IsLinked(node)) return;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
}

bool Node_IsLinked(const Node_t* node) { return node->next || node->prev; }
