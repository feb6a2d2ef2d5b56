;;; emacs_driver.el --- what the editor tests' batch Emacs drivers share  -*- lexical-binding: t -*-
;; A driver calls `tvl-run' with its session: the packages are activated as an interactive
;; Emacs activates them at its start, the doc's configuration (TVL_EMACS_CONFIG) is loaded as
;; an init file, the session runs, and what it noted (`tvl-note'), or why it failed, is
;; written as JSON to TVL_EMACS_RESULT, which the test (tests/support/emacs.js) reads.
(require 'json)
(defvar tvl-result nil)

(defun tvl-note (key value) (push (cons key value) tvl-result))

;; Waits, reading what processes send, until CONDITION holds; at most 10 s.
(defun tvl-wait (what condition)
  (let ((deadline (+ (float-time) 10)))
    (while (and (not (funcall condition)) (< (float-time) deadline))
      (accept-process-output nil 0.02))
    (unless (funcall condition) (error "timed out waiting for %s" what))))

(defun tvl-run (session)
  (setq tvl-result (list (cons 'failure nil)))
  (condition-case failure
      (progn
        (package-activate-all)
        (load (getenv "TVL_EMACS_CONFIG") nil t)
        (funcall session))
    (error (setcdr (assq 'failure tvl-result) (error-message-string failure))))
  (with-temp-file (getenv "TVL_EMACS_RESULT") (insert (json-encode tvl-result)))
  (kill-emacs 0))
