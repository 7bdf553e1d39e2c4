"""Plans let go of when the client that asked for them goes away. Each
call holds a lease, a small task quorvel-lease-<call> whose future the
client keeps until the call ends: the scheduler forgets the lease as soon
as the client lets go of it or goes away (closed, killed, cut off). A
plugin on every worker asks the scheduler now and then about the calls
whose plans the worker holds, and releases each plan whose lease the
scheduler no longer knows. A lease is a task, not data scattered to the
workers, so that losing a worker (or Dask dropping a copy it deems
extra) never ends a call still running."""

import weakref

from . import _plans

PREFIX = "quorvel-lease-"
EVERY = 1.0  # seconds between a worker's questions, while it holds a plan

_registered = weakref.WeakSet()  # clients whose scheduler has the plugin


def taken(client, token):
    """The lease of the call `token`: a future to cancel when the call ends."""
    if client not in _registered:
        client.register_worker_plugin(ReleasesPlansOfCallsGone())
        _registered.add(client)
    return client.submit(held, token, key=PREFIX + token, pure=False)


def held(token):
    return token


class ReleasesPlansOfCallsGone:
    """A worker plugin (as distributed.WorkerPlugin, which it need not
    import: Dask calls what it has) that releases the plans of calls whose
    leases the scheduler has forgotten."""

    name = "quorvel-releases-plans-of-calls-gone"

    def setup(self, worker):
        from tornado.ioloop import PeriodicCallback

        self._worker = worker
        self._asking = PeriodicCallback(self._ask, EVERY * 1000)
        self._asking.start()

    def teardown(self, worker):
        self._asking.stop()

    async def _ask(self):
        tokens = _plans.held_tokens()
        if not tokens:
            return
        try:
            states = await self._worker.scheduler.get_task_status(keys=[PREFIX + token for token in tokens])
        except OSError:  # no scheduler to ask: the plans stay until one answers, or the worker ends
            return
        for token in tokens:
            if states.get(PREFIX + token) is None:
                _plans.release(token)
