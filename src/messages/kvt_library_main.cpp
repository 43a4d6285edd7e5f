// KVTBMSGS — the message library's only code: an entry point that does
// nothing.  The program opens KVT.DLL as data and never runs this.
int main() { return 0; }
