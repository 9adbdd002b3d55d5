// The page's side of the browser build's save folder: IndexedDB behind a
// folder of the in-memory file system, one tab at a time. Called from
// app/main_web.cpp; the C side's entry points are nf_web_storage_ready,
// nf_web_flush and nf_web_visibility (exported).
mergeInto(LibraryManager.library, {
  $NinefoldStore: {
    busy: false,
    again: false,
    done: 0,
    // Copies the folder to IndexedDB; a request while a copy runs is
    // remembered and served once it ends, so copies never overlap.
    sync: function () {
      if (NinefoldStore.busy) {
        NinefoldStore.again = true;
        return;
      }
      NinefoldStore.busy = true;
      FS.syncfs(false, function (err) {
        NinefoldStore.busy = false;
        if (err) console.warn('ninefold: saving to IndexedDB failed', err);
        else NinefoldStore.done++;
        if (NinefoldStore.again) {
          NinefoldStore.again = false;
          NinefoldStore.sync();
        }
      });
    },
  },

  // Mounts IndexedDB at `dir`, loads what it holds, then calls
  // nf_web_storage_ready(state): 0 ready, 1 no storage in this browser
  // (the game runs unsaved), 2 another tab holds the store.
  // $dynCall: SDL's audio callback reaches C through it, and emscripten 3.1.6
  // does not pull it in by itself.
  nf_web_storage_open__deps: ['$NinefoldStore', '$dynCall'],
  nf_web_storage_open: function (dirPtr) {
    var dir = UTF8ToString(dirPtr);
    var ready = function (state) {
      Module['ninefoldStore'] = NinefoldStore;
      _nf_web_storage_ready(state);
    };
    var mount = function () {
      if (typeof indexedDB === 'undefined') return ready(1);
      try {
        FS.mkdir(dir);
        FS.mount(IDBFS, {}, dir);
      } catch (e) {
        console.warn('ninefold: no save folder', e);
        return ready(1);
      }
      FS.syncfs(true, function (err) {
        if (err) {
          console.warn('ninefold: IndexedDB cannot be read', err);
          try { FS.unmount(dir); FS.rmdir(dir); } catch (e) {}
          return ready(1);
        }
        // A tab that is hidden or closed may not get another frame: save now.
        var flush = function () { _nf_web_flush(); };
        document.addEventListener('visibilitychange', function () {
          if (document.visibilityState === 'hidden') flush();
        });
        window.addEventListener('pagehide', flush);
        ready(0);
      });
    };
    // The store is one program's at a time, as on the desktop: the lock is
    // held for the page's lifetime. A second tab finds it taken, says so,
    // and waits in the lock's queue: it starts once the first tab closes.
    if (navigator.locks && navigator.locks.request) {
      var hold = function (lock) {
        mount();
        return new Promise(function () {});
      };
      navigator.locks.request('ninefold-store', { ifAvailable: true }, function (lock) {
        if (lock) return hold(lock);
        ready(2);
        navigator.locks.request('ninefold-store', hold);
        return undefined;
      });
    } else {
      mount();
    }
  },

  // Tells the program whether the page is hidden now and whenever that
  // changes: a hidden page runs no frames, and its sound must stop too.
  nf_web_watch_visibility: function () {
    var tell = function () { _nf_web_visibility(document.visibilityState === 'hidden' ? 1 : 0); };
    document.addEventListener('visibilitychange', tell);
    tell();
  },

  // WebGL answers checkFramebufferStatus only after the GPU process has run
  // every command before it: a wait for the whole last frame's drawing. SDL
  // asks each time it draws into a texture, so each frame that redraws the
  // retained picture waited for the one before. The answer is kept instead:
  // a framebuffer found complete with a texture attached stays complete
  // until that texture's storage is made again or it is deleted.
  nf_web_cache_framebuffer_checks: function () {
    var gl = GLctx;
    if (!gl || gl.ninefoldCachedChecks) return;
    gl.ninefoldCachedChecks = true;
    var check = gl.checkFramebufferStatus, bind = gl.bindFramebuffer, attach = gl.framebufferTexture2D;
    var image = gl.texImage2D, remove = gl.deleteTexture;
    var bound = null, attached = new Map(), complete = new Set();
    gl.bindFramebuffer = function (target, fb) {
      bound = fb;
      return bind.apply(this, arguments);
    };
    gl.framebufferTexture2D = function (target, point, kind, texture, level) {
      if (bound) attached.set(bound, texture);
      return attach.apply(this, arguments);
    };
    gl.texImage2D = function () {
      complete.clear();
      return image.apply(this, arguments);
    };
    gl.deleteTexture = function (texture) {
      complete.delete(texture);
      return remove.apply(this, arguments);
    };
    gl.checkFramebufferStatus = function (target) {
      var texture = bound ? attached.get(bound) : null;
      if (texture && complete.has(texture)) return gl.FRAMEBUFFER_COMPLETE;
      var status = check.apply(this, arguments);
      if (texture && status === gl.FRAMEBUFFER_COMPLETE) complete.add(texture);
      return status;
    };
  },

  nf_web_storage_sync__deps: ['$NinefoldStore'],
  nf_web_storage_sync: function () { NinefoldStore.sync(); },

  // 1 while a copy to IndexedDB is under way or waiting.
  nf_web_storage_busy__deps: ['$NinefoldStore'],
  nf_web_storage_busy: function () { return NinefoldStore.busy || NinefoldStore.again ? 1 : 0; },

  // Tells the page how the start went: 'running' with the milliseconds from
  // navigation to the home screen, or a text to show in place of the game.
  nf_web_page_event: function (kindPtr, textPtr, ms) {
    var kind = UTF8ToString(kindPtr);
    var text = UTF8ToString(textPtr);
    if (typeof window.ninefoldPageEvent === 'function') window.ninefoldPageEvent(kind, text, ms);
  },
});
