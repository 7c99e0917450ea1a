/* Generated client stubs and server skeletons include the port mapper's
   client header by its short name <rpc/pmap_cln.h>; this RPC runtime calls
   it <rpc/pmap_clnt.h>. */
#include <rpc/pmap_clnt.h>
