#pragma once

#include <string>

#include "app/job/JobSnapshot.h"

// How a job's snapshot reads to the user, in GBK: the downloads list's state
// and waits, and the status line of the job that fetches.

// The job's state in a word or two: "等待确认: 相册写明30张,页面只列出24张" (it
// awaits the person's answer), "排队中", "正在准备", "正在下载", "等待服务器
// 3 秒" (no try runs, a retry or a host's pause has seconds left), "正在停止",
// or its end's word ("已完成", "部分失败", …).
std::string JobStateWord(const JobSnapshot& job);

// What the job waits for beside its photos in flight; empty when nothing.
// Example: "第6张3秒后重试", "服务器要求暂停,12秒后继续",
// "服务器要求放慢,每次只下载1张", joined by ",".
std::string JobWaitWords(const JobSnapshot& job);

// The status line of a job that fetches: "正在下载N/count", N its photos on
// disk, then its wait words after ","; of a job that stops, "正在停止,已保存
// N/count张". Example: "正在下载5/20,第6张3秒后重试".
std::string JobStatusText(const JobSnapshot& job);
